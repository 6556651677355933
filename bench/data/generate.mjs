// Writes realistic customer files for the end-to-end benchmark, each with its ground truth:
//
//   customers.csv          ROWS orders × 11 columns, header row first, CRLF line ends
//   customers.truth.json   the kind of every personal column and the personal values of each note
//   letters.json           about PARAGRAPHS paragraphs, a contact table and a page header for a Word document
//   letters.truth.json     the personal values of each paragraph and table cell
//
// Order ids have six digits: seven would read as a local phone number.
//
// Usage: node generate.mjs OUT_DIR [--rows N] [--customers N] [--paragraphs N] [--seed N]
//
// Rows are orders: CUSTOMERS people (a third of ROWS unless given) order again and again, as in
// a real shop's export, so a value recurs in several rows.
//
// A truth file lists "units": one per distinct text of a cell or paragraph that holds personal
// values, with each value's kind (name, email, phone, street, city, zip), its text as written
// and, for names, the words that must not survive (first and last name). Typed columns are
// listed once under "columns" instead: every non-empty cell below the header is one value.

import { faker } from "@faker-js/faker";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

function parseArgs(argv) {
    const options = { out: null, rows: 100000, customers: null, paragraphs: 6000, seed: 20240611 };
    for (let i = 0; i < argv.length; i++) {
        const a = argv[i];
        const number = () => {
            const v = Number(argv[++i]);
            if (!Number.isInteger(v) || v < 0) throw new Error(`${a} needs a whole number`);
            return v;
        };
        if (a === "--rows") options.rows = number();
        else if (a === "--customers") options.customers = number();
        else if (a === "--paragraphs") options.paragraphs = number();
        else if (a === "--seed") options.seed = number();
        else if (!options.out) options.out = a;
        else throw new Error(`unknown argument ${a}`);
    }
    if (!options.out) throw new Error("usage: node generate.mjs OUT_DIR [--rows N] [--customers N] [--paragraphs N] [--seed N]");
    options.customers ??= Math.max(1, Math.ceil(options.rows / 3));
    return options;
}

const chance = (p) => faker.number.float({ min: 0, max: 1 }) < p;

// A person with the words a swap must remove; prefixes, middle initials and suffixes appear as
// they do in real contact lists.
function person() {
    const first = faker.person.firstName();
    const last = faker.person.lastName();
    let full = `${first} ${last}`;
    if (chance(0.08)) full = `${first} ${faker.string.alpha({ length: 1, casing: "upper" })}. ${last}`;
    if (chance(0.04)) full = `${faker.helpers.arrayElement(["Dr.", "Mr.", "Ms.", "Mrs."])} ${full}`;
    if (chance(0.03)) full = `${full} ${faker.helpers.arrayElement(["Jr.", "Sr.", "II", "III"])}`;
    return { first, last, full };
}

function email(p) {
    return faker.internet.email({ firstName: p.first, lastName: p.last });
}

// Half in the national layout, the rest as people type them: dashes, dots, a leading 1,
// now and then an extension.
function phone() {
    return chance(0.5) ? faker.phone.number({ style: "national" }) : faker.phone.number({ style: "human" });
}

function place() {
    return {
        street: faker.location.streetAddress(chance(0.2)),
        city: faker.location.city(),
        state: faker.location.state({ abbreviated: true }),
        zip: faker.location.zipCode(chance(0.8) ? "#####" : "#####-####"),
    };
}

const nameValue = (p, text) => ({ kind: "name", text: text ?? p.full, words: text ? text.split(" ") : [p.first, p.last] });

// One note about a customer: templates a support desk writes, some without personal values.
function note(customer) {
    const other = person();
    const o = place();
    const ph = phone();
    const em = email(other);
    const product = faker.commerce.productName();
    const day = faker.date.soon({ days: 30, refDate: "2024-06-01" }).toISOString().slice(0, 10);
    const templates = [
        () => [`Spoke with ${customer.first} about the ${product}; follow up on ${day}.`, [nameValue(customer, customer.first)]],
        () => [`Referred by ${other.first} ${other.last} (${em}).`, [nameValue(other, `${other.first} ${other.last}`), { kind: "email", text: em }]],
        () => [`Call ${ph} after 5pm and ask for ${customer.first}.`, [{ kind: "phone", text: ph }, nameValue(customer, customer.first)]],
        () => [`Ship the replacement to ${o.street}, ${o.city}, ${o.state} ${o.zip} instead.`,
               [{ kind: "street", text: o.street }, { kind: "city", text: o.city }, { kind: "zip", text: o.zip }]],
        () => [`Asked that invoices go to ${em} from now on.`, [{ kind: "email", text: em }]],
        () => [`Left a voicemail for ${customer.first} ${customer.last}, no answer yet.`,
               [nameValue(customer, `${customer.first} ${customer.last}`)]],
        () => [`Paid by card, no issues with the ${product}.`, []],
        () => [`Wants the ${product} in a different colour.`, []],
        () => [`Her assistant ${other.first} ${other.last} can be reached at ${ph}.`,
               [nameValue(other, `${other.first} ${other.last}`), { kind: "phone", text: ph }]],
        () => [`Returned on ${day}, refund approved.`, []],
    ];
    return faker.helpers.arrayElement(templates)();
}

function csvField(s) {
    return /[",\r\n]/.test(s) ? `"${s.replaceAll('"', '""')}"` : s;
}

function customers(rows, count) {
    const header = ["Order ID", "Customer", "Email", "Phone", "Street Address", "City", "ZIP",
                    "Product", "Amount", "Order Date", "Notes"];
    const lines = [header.map(csvField).join(",")];
    const units = new Map();
    const people = [];
    for (let i = 0; i < count; i++) {
        const p = person();
        people.push({ p, email: email(p), phone: phone(), where: place() });
    }
    for (let r = 0; r < rows; r++) {
        const { p, email: mail, phone: number, where } = faker.helpers.arrayElement(people);
        const [text, values] = note(p);
        const row = [
            `ORD-${100000 + r}`,
            p.full,
            mail,
            number,
            where.street,
            where.city,
            where.zip,
            faker.commerce.productName(),
            faker.commerce.price({ min: 5, max: 2000 }),
            faker.date.between({ from: "2022-01-01", to: "2025-01-01" }).toISOString().slice(0, 10),
            text,
        ];
        lines.push(row.map(csvField).join(","));
        if (values.length > 0 && !units.has(text)) units.set(text, { text, place: "free", values });
    }
    const truth = {
        columns: {
            "Customer": "name", "Email": "email", "Phone": "phone", "Street Address": "street",
            "City": "city", "ZIP": "zip",
        },
        units: [...units.values()],
    };
    return { csv: lines.join("\r\n") + "\r\n", truth };
}

// Letters to customers, a contact table and a page header: everything in a Word document is free text.
function letters(paragraphs) {
    const units = new Map();
    const out = [];
    const add = (text, values) => {
        out.push(text);
        if (values.length > 0 && !units.has(text)) units.set(text, { text, place: "free", values });
    };
    const agent = person();
    const agentPhone = phone();
    const agentMail = email(agent);
    while (out.length < paragraphs) {
        const p = person();
        const where = place();
        const em = email(p);
        const ph = phone();
        const product = faker.commerce.productName();
        add(`Dear ${p.first} ${p.last},`, [nameValue(p, `${p.first} ${p.last}`)]);
        add(`Thank you for your order of the ${product}. ${faker.lorem.sentence()}`, []);
        add(`We will deliver it to ${where.street}, ${where.city}, ${where.state} ${where.zip} within five working days.`,
            [{ kind: "street", text: where.street }, { kind: "city", text: where.city }, { kind: "zip", text: where.zip }]);
        add(`We have your e-mail address as ${em} and your phone number as ${ph}; please tell us if either has changed.`,
            [{ kind: "email", text: em }, { kind: "phone", text: ph }]);
        add(`If you have any questions, ${agent.first} ${agent.last} is happy to help on ${agentPhone} or at ${agentMail}.`,
            [nameValue(agent, `${agent.first} ${agent.last}`), { kind: "phone", text: agentPhone }, { kind: "email", text: agentMail }]);
        add(`Kind regards, ${agent.first}`, [nameValue(agent, agent.first)]);
    }
    const table = [["Name", "Email", "Phone"]];
    for (let i = 0; i < 40; i++) {
        const p = person();
        const row = [`${p.first} ${p.last}`, email(p), phone()];
        table.push(row);
        units.set(row[0], { text: row[0], place: "free", values: [nameValue(p, row[0])] });
        units.set(row[1], { text: row[1], place: "free", values: [{ kind: "email", text: row[1] }] });
        units.set(row[2], { text: row[2], place: "free", values: [{ kind: "phone", text: row[2] }] });
    }
    const header = `Customer letters prepared by ${agent.first} ${agent.last}`;
    units.set(header, { text: header, place: "free", values: [nameValue(agent, `${agent.first} ${agent.last}`)] });
    return { document: { header, paragraphs: out, table }, truth: { columns: {}, units: [...units.values()] } };
}

const options = parseArgs(process.argv.slice(2));
faker.seed(options.seed);
mkdirSync(options.out, { recursive: true });
const c = customers(options.rows, options.customers);
writeFileSync(join(options.out, "customers.csv"), c.csv);
writeFileSync(join(options.out, "customers.truth.json"), JSON.stringify(c.truth));
const l = letters(options.paragraphs);
writeFileSync(join(options.out, "letters.json"), JSON.stringify(l.document));
writeFileSync(join(options.out, "letters.truth.json"), JSON.stringify(l.truth));
console.log(`wrote ${options.rows} orders of ${options.customers} customers (${(c.csv.length / 1e6).toFixed(1)} MB of CSV) and ${options.paragraphs} letter paragraphs to ${options.out}`);
