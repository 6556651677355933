/*
 * Holds the fixed word lists from which invented names, streets, towns, phone numbers and e-mail
 * addresses can be put together, and hands them out as read-only views. The lists are compile-time
 * arrays private to this file, and the accessors at the end wrap them in spans, so reading a list
 * copies nothing and needs no set-up. The exception is the set of known first names, which is
 * built from two of the lists on first use and then kept. Position and length are both part of a
 * list's contract, because a caller sees nothing but a sequence and its size.
 */
#include "TavrelKit/core/Pools.hpp"

#include "TavrelKit/text/Text.hpp"

#include <array>

namespace tavrel {
namespace {

// Never reorder, add to or trim these lists: every stored key draws its stand-ins by position.

constexpr std::array<std::u16string_view, 266> firstNameList = {
    u"Aaliyah", u"Abel", u"Adele", u"Adrian", u"Aiden", u"Aisha", u"Alana", u"Alberto", u"Alec", u"Alejandra",
    u"Alina", u"Alma", u"Alonzo", u"Amara", u"Amelia", u"Amir", u"Anaya", u"Andre", u"Anika", u"Annika", u"Anton",
    u"Ariana", u"Arjun", u"Arlo", u"Arturo", u"Asher", u"Astrid", u"Aubrey", u"Ayla", u"Beatriz", u"Benito",
    u"Bianca", u"Bodhi", u"Brenna", u"Bryce", u"Caleb", u"Camila", u"Carmen", u"Cassius", u"Celeste", u"Cesar",
    u"Chiara", u"Cyrus", u"Dalia", u"Damian", u"Dante", u"Darius", u"Delia", u"Desmond", u"Diego", u"Dimitri",
    u"Elena", u"Eliana", u"Elias", u"Elio", u"Eloise", u"Emeka", u"Emil", u"Emilia", u"Enzo", u"Esme", u"Esteban",
    u"Evander", u"Ezra", u"Fabian", u"Farah", u"Felipe", u"Fiona", u"Freya", u"Gabriela", u"Gemma", u"Gideon",
    u"Giulia", u"Hamza", u"Hana", u"Hector", u"Helena", u"Hiro", u"Ibrahim", u"Ida", u"Ignacio", u"Imani",
    u"Ines", u"Ingrid", u"Isadora", u"Ismael", u"Ivana", u"Jasper", u"Javier", u"Jensen", u"Joaquin", u"Jonas",
    u"Josefina", u"Kai", u"Kalani", u"Kamal", u"Kavya", u"Keanu", u"Kenji", u"Keziah", u"Kiara", u"Kofi",
    u"Lachlan", u"Laila", u"Lars", u"Leandro", u"Leila", u"Lena", u"Leona", u"Lionel", u"Liora", u"Lorenzo",
    u"Luca", u"Lucia", u"Lucian", u"Mabel", u"Maeve", u"Magnus", u"Maia", u"Malik", u"Mara", u"Marco", u"Mariana",
    u"Mateo", u"Matilda", u"Maya", u"Mei", u"Milo", u"Mina", u"Mira", u"Nadia", u"Naomi", u"Nasir", u"Nell",
    u"Niamh", u"Nico", u"Nikhil", u"Nina", u"Noemi", u"Odette", u"Olga", u"Omar", u"Orla", u"Oscar", u"Otto",
    u"Paloma", u"Pavel", u"Phoebe", u"Pilar", u"Priya", u"Quentin", u"Rafael", u"Ramona", u"Ravi", u"Reza",
    u"Rhea", u"Rocco", u"Rohan", u"Romy", u"Rosalind", u"Rufus", u"Saanvi", u"Sabine", u"Salma", u"Samir",
    u"Santiago", u"Selma", u"Seraphina", u"Silas", u"Simone", u"Soren", u"Stellan", u"Talia", u"Tamsin", u"Tariq",
    u"Tessa", u"Thea", u"Theo", u"Tobias", u"Tomas", u"Uma", u"Valentina", u"Vera", u"Viggo", u"Wren", u"Xavier",
    u"Yara", u"Yasmin", u"Yusuf", u"Zara", u"Zelda", u"Zion", u"Zofia", u"Annette", u"Bruno", u"Clara", u"Dorian",
    u"Elodie", u"Florian", u"Greta", u"Hugo", u"Ilse", u"Jovan", u"Katya", u"Leopold", u"Marisol", u"Nils",
    u"Ottilie", u"Perrin", u"Rosalie", u"Stefan", u"Tatiana", u"Ulrich", u"Vivienne", u"Wilhelm", u"Ximena",
    u"Yvette", u"Zeke", u"Adaeze", u"Bashir", u"Chidi", u"Delphine", u"Eamon", u"Fatima", u"Goran", u"Hollis",
    u"Isolde", u"Jarrah", u"Kwame", u"Lucinda", u"Mireille", u"Nkechi", u"Oren", u"Penelope", u"Quinn", u"Renata",
    u"Sanjay", u"Thandiwe", u"Umberto", u"Valeria", u"Wendell", u"Yolanda", u"Zainab", u"Anders", u"Beatrix",
    u"Corrine", u"Dashiell", u"Evangeline", u"Fernando", u"Genevieve", u"Horatio", u"Imogen", u"Juliana",
    u"Kiran", u"Leonora", u"Marguerite", u"Nathaniel", u"Octavia", u"Percival", u"Rosamund", u"Sebastian",
    u"Theodora", u"Vasco", u"Winona", u"Aurelio", u"Calla",
};

// The order is not alphabetical throughout: "Ashbourne" stands between "Figueroa" and "Fonseca",
// and the alphabet starts again at "Achebe", "Abbasi" and "Aldridge". A binary search would
// therefore miss entries, and sorting the list would move nearly all of them. The declared size
// guards one direction only: an entry too many does not compile, but an entry too few leaves an
// empty name at the end without a warning. Entries are single runs of unaccented letters, so each
// reads as one word. Some have a capital inside, as "McAllister" does, which lower-casing and
// capitalising again would lose.
constexpr std::array<std::u16string_view, 240> lastNameList = {
    u"Abernathy", u"Acosta", u"Adeyemi", u"Agarwal", u"Alvarado", u"Amundsen", u"Andersen", u"Aranda",
    u"Ashworth", u"Babcock", u"Bachmann", u"Balogun", u"Barrientos", u"Beaumont", u"Bellamy", u"Bergstrom",
    u"Bhatt", u"Blackwood", u"Bocelli", u"Brandt", u"Bustamante", u"Calloway", u"Camacho", u"Castellanos",
    u"Chakraborty", u"Chandler", u"Cheng", u"Cisneros", u"Colombo", u"Contreras", u"Cordova", u"Costa", u"Dalton",
    u"Darrow", u"Delacroix", u"Desai", u"Dimitrov", u"Dominguez", u"Donovan", u"Dubois", u"Eastwood",
    u"Echeverria", u"Eklund", u"Ellison", u"Espinoza", u"Esposito", u"Falkner", u"Farrow", u"Fennimore",
    u"Ferraro", u"Figueroa", u"Ashbourne", u"Fonseca", u"Fujimoto", u"Galloway", u"Garrido", u"Gallagher",
    u"Gaskell", u"Giordano", u"Goldberg", u"Goncalves", u"Greenfield", u"Grimaldi", u"Guerrero", u"Gustafsson",
    u"Halvorsen", u"Hargrove", u"Hashimoto", u"Hawthorne", u"Hendricks", u"Herrera", u"Holloway", u"Hollister",
    u"Huang", u"Ibarra", u"Iglesias", u"Ivanova", u"Iwasaki", u"Jablonski", u"Jaramillo", u"Jorgensen", u"Juarez",
    u"Kaminski", u"Kapoor", u"Karlsson", u"Kaur", u"Kavanagh", u"Kowalczyk", u"Kristiansen", u"Kurosawa",
    u"Lachance", u"Lindqvist", u"Lombardi", u"Lozano", u"Lundgren", u"Macintyre", u"Magnusson", u"Maldonado",
    u"Marchetti", u"Markovic", u"Mbeki", u"McAllister", u"McCready", u"Medina", u"Mendoza", u"Moreau", u"Moretti",
    u"Nakagawa", u"Navarro", u"Ndiaye", u"Nguyen", u"Novak", u"Nwosu", u"Oakley", u"Obi", u"Okafor", u"Okonkwo",
    u"Olsen", u"Ortega", u"Osei", u"Pacheco", u"Padilla", u"Palmieri", u"Pellegrino", u"Petrov", u"Pham",
    u"Quintero", u"Rahman", u"Ramirez", u"Rasmussen", u"Reinholt", u"Renner", u"Rinaldi", u"Rios", u"Rocha",
    u"Rosales", u"Rossi", u"Sadowski", u"Salazar", u"Santoro", u"Sato", u"Schreiber", u"Sepulveda", u"Shapiro",
    u"Sinclair", u"Soderberg", u"Solano", u"Sorensen", u"Takahashi", u"Tanaka", u"Thibodeaux", u"Toledo",
    u"Torres", u"Tran", u"Trujillo", u"Underwood", u"Urquhart", u"Valdez", u"Valencia", u"Vasquez", u"Vega",
    u"Villanueva", u"Volkov", u"Wakefield", u"Waldron", u"Westbrook", u"Whitaker", u"Whitfield", u"Winslow",
    u"Wojcik", u"Yamamoto", u"Yilmaz", u"Zamora", u"Zielinski", u"Achebe", u"Barlowe", u"Castellano", u"Dunleavy",
    u"Engstrom", u"Fairbanks", u"Galvez", u"Holmgren", u"Ishikawa", u"Jankowski", u"Kensington", u"Laurent",
    u"Montague", u"Nordstrom", u"Ostrowski", u"Pemberton", u"Quiroga", u"Radcliffe", u"Strickland", u"Tolliver",
    u"Vanderberg", u"Wexler", u"Yoshida", u"Zavala", u"Abbasi", u"Benavides", u"Caruso", u"Delgado", u"Esquivel",
    u"Fairweather", u"Gutierrez", u"Hadley", u"Ingram", u"Jovanovic", u"Kimura", u"Larkin", u"Mahoney",
    u"Nakamura", u"Oyelaran", u"Pruitt", u"Ravenscroft", u"Saldana", u"Thorne", u"Ulloa", u"Varga", u"Whitmore",
    u"Ybarra", u"Zeller", u"Aldridge", u"Bianchi", u"Cortez", u"Dragomir", u"Eriksen", u"Fischer", u"Gallardo",
    u"Haddad", u"Irizarry", u"Jaffe", u"Kessler", u"Lindgren", u"Mancini", u"Nikolaidis", u"Orozco", u"Prentice",
    u"Quarles", u"Rourke",
};

// These are bare names without a street type, so an address line needs an entry of streetTypeList
// as well: 63 names with 12 types give 756 pairs. "Juniper" and "Linden" are also in
// townStartList, so a word found here does not by itself tell a street from a town.
constexpr std::array<std::u16string_view, 63> streetNameList = {
    u"Juniper", u"Larkspur", u"Wisteria", u"Sycamore", u"Hawthorn", u"Magnolia", u"Alder", u"Chestnut", u"Linden",
    u"Cypress", u"Briarwood", u"Foxglove", u"Kingfisher", u"Meadowlark", u"Thistle", u"Bramble", u"Sagebrush",
    u"Quarry", u"Tamarack", u"Saltmarsh", u"Heron", u"Copperleaf", u"Driftwood", u"Elderberry", u"Fernbrook",
    u"Goldenrod", u"Hollyhock", u"Ironwood", u"Lavender", u"Marigold", u"Nightingale", u"Orchard", u"Primrose",
    u"Quailrun", u"Rosemary", u"Silverbell", u"Tanglewood", u"Upland", u"Verbena", u"Whistler", u"Yarrow",
    u"Zephyr", u"Amberwood", u"Bluebonnet", u"Cobblestone", u"Dovetail", u"Evergreen", u"Fieldstone",
    u"Glenhaven", u"Harrowgate", u"Inglewood", u"Juneberry", u"Kestrel", u"Lantern", u"Millbrook", u"Northwind",
    u"Oakmont", u"Pebblebrook", u"Ravenwood", u"Stillwater", u"Timberline", u"Valleyview", u"Willowbend",
};

// Each entry pairs the written-out type with its short form, and the two must stay together so
// that a street can be written in either style. "Way" is the same in both, so comparing a text
// with the two forms cannot tell which style it uses. The doubled outer braces are needed: one
// pair is for std::array and one for the array inside it, since the elements have braces of their
// own.
constexpr std::array<StreetType, 12> streetTypeList = {{
    {u"Street", u"St"}, {u"Avenue", u"Ave"}, {u"Road", u"Rd"}, {u"Lane", u"Ln"}, {u"Drive", u"Dr"}, {u"Court", u"Ct"},
    {u"Place", u"Pl"}, {u"Boulevard", u"Blvd"}, {u"Terrace", u"Ter"}, {u"Way", u"Way"}, {u"Circle", u"Cir"}, {u"Trail", u"Trl"},
}};

// First halves of made-up town names, capitalised because they open the name. With the 16 endings
// below they give 30 × 16 = 480 pairs.
constexpr std::array<std::u16string_view, 30> townStartList = {
    u"Cedar", u"Maple", u"Willow", u"Birch", u"Silver", u"Clear", u"Stone", u"Amber", u"Glen", u"Brook", u"Mill",
    u"Briar", u"Fern", u"Heather", u"Holly", u"Ivy", u"Laurel", u"Moss", u"Raven", u"Thorn", u"Wren", u"Ash",
    u"Copper", u"Elder", u"Hazel", u"Juniper", u"Linden", u"Marble", u"Quill", u"Rush",
};

// Lower case, so that an ending can be joined to a start without a space and still read as one
// word: "Cedar" and "dale" give "Cedardale". A capital here would show up in the middle of the
// town's name.
constexpr std::array<std::u16string_view, 16> townEndList = {
    u"dale", u"haven", u"ford", u"wick", u"mere", u"stead", u"brook", u"crest", u"ridge", u"hollow", u"field",
    u"bury", u"ton", u"port", u"vale", u"moor",
};

// Kept as text because the codes are put into phone numbers digit by digit and are not calculated
// with. Each has exactly three digits and begins with 2 to 9, as North American area codes must. A
// replacement of another length would change the digit count of the number built from it, and
// layoutDigits gives nothing when the counts differ.
constexpr std::array<std::u16string_view, 118> areaCodeList = {
    u"201", u"202", u"203", u"205", u"206", u"207", u"208", u"212", u"213", u"214", u"215", u"216", u"217",
    u"218", u"301", u"302", u"303", u"304", u"305", u"307", u"308", u"309", u"312", u"313", u"314", u"315",
    u"316", u"317", u"319", u"401", u"402", u"404", u"405", u"406", u"407", u"408", u"410", u"412", u"413",
    u"414", u"415", u"417", u"419", u"423", u"501", u"502", u"503", u"504", u"505", u"507", u"508", u"509",
    u"512", u"513", u"515", u"516", u"517", u"518", u"601", u"602", u"603", u"605", u"606", u"607", u"608",
    u"609", u"612", u"614", u"615", u"616", u"617", u"618", u"619", u"702", u"703", u"704", u"706", u"707",
    u"708", u"712", u"713", u"714", u"715", u"716", u"717", u"718", u"719", u"720", u"802", u"803", u"804",
    u"805", u"806", u"808", u"810", u"812", u"813", u"814", u"815", u"816", u"817", u"818", u"901", u"903",
    u"904", u"907", u"908", u"909", u"910", u"912", u"913", u"914", u"915", u"916", u"917", u"918", u"919", u"920",
};

// Unlike the town endings these are capitalised, because they are separate words to be set after a
// space, as in "Cedardale Springs". One tail on each start and ending pair allows 480 × 5 = 2400
// longer names.
constexpr std::array<std::u16string_view, 5> cityTailList = {
    u"Springs", u"Heights", u"Junction", u"Corners", u"Mills",
};

// Kept apart from firstNameList, so firstNames() does not offer these names; here they feed
// commonFirstNames() and the set of known names. Some are also places or ordinary words, such as
// "Austin", "Virginia", "Mark" and "Grace", so finding a word here suggests a person but does not
// prove one.
constexpr std::array<std::u16string_view, 227> commonFirstNameList = {
    u"James", u"John", u"Robert", u"Michael", u"William", u"David", u"Richard", u"Joseph", u"Thomas", u"Charles",
    u"Christopher", u"Daniel", u"Matthew", u"Anthony", u"Mark", u"Donald", u"Steven", u"Paul", u"Andrew",
    u"Joshua", u"Kenneth", u"Kevin", u"Brian", u"George", u"Timothy", u"Ronald", u"Edward", u"Jason", u"Jeffrey",
    u"Ryan", u"Jacob", u"Gary", u"Nicholas", u"Eric", u"Jonathan", u"Stephen", u"Larry", u"Justin", u"Scott",
    u"Brandon", u"Benjamin", u"Samuel", u"Gregory", u"Alexander", u"Frank", u"Patrick", u"Raymond", u"Jack",
    u"Dennis", u"Jerry", u"Tyler", u"Aaron", u"Jose", u"Adam", u"Nathan", u"Henry", u"Douglas", u"Zachary",
    u"Peter", u"Kyle", u"Noah", u"Ethan", u"Jeremy", u"Walter", u"Christian", u"Keith", u"Roger", u"Terry",
    u"Austin", u"Sean", u"Gerald", u"Carl", u"Harold", u"Dylan", u"Arthur", u"Lawrence", u"Jordan", u"Jesse",
    u"Bryan", u"Billy", u"Bruce", u"Gabriel", u"Joe", u"Logan", u"Alan", u"Juan", u"Albert", u"Willie", u"Elijah",
    u"Wayne", u"Randy", u"Vincent", u"Mason", u"Roy", u"Ralph", u"Bobby", u"Russell", u"Bradley", u"Philip",
    u"Eugene", u"Tom", u"Mary", u"Patricia", u"Jennifer", u"Linda", u"Elizabeth", u"Barbara", u"Susan",
    u"Jessica", u"Sarah", u"Karen", u"Lisa", u"Nancy", u"Betty", u"Sandra", u"Margaret", u"Ashley", u"Kimberly",
    u"Emily", u"Donna", u"Michelle", u"Carol", u"Amanda", u"Melissa", u"Deborah", u"Stephanie", u"Dorothy",
    u"Rebecca", u"Sharon", u"Laura", u"Cynthia", u"Amy", u"Kathleen", u"Angela", u"Shirley", u"Brenda", u"Emma",
    u"Anna", u"Pamela", u"Nicole", u"Samantha", u"Katherine", u"Christine", u"Helen", u"Debra", u"Rachel",
    u"Carolyn", u"Janet", u"Maria", u"Catherine", u"Heather", u"Diane", u"Olivia", u"Julie", u"Joyce",
    u"Victoria", u"Ruth", u"Virginia", u"Lauren", u"Kelly", u"Christina", u"Joan", u"Evelyn", u"Judith",
    u"Andrea", u"Hannah", u"Megan", u"Cheryl", u"Jacqueline", u"Martha", u"Madison", u"Teresa", u"Gloria",
    u"Sara", u"Janice", u"Ann", u"Kathryn", u"Abigail", u"Sophia", u"Frances", u"Jean", u"Alice", u"Judy",
    u"Isabella", u"Julia", u"Grace", u"Amber", u"Denise", u"Danielle", u"Marilyn", u"Beverly", u"Charlotte",
    u"Natalie", u"Theresa", u"Diana", u"Brittany", u"Doris", u"Kayla", u"Alexis", u"Lori", u"Jane", u"Wei", u"Li",
    u"Mohammed", u"Ahmed", u"Ali", u"Fatima", u"Ana", u"Luis", u"Carlos", u"Miguel", u"Sofia", u"Lucas", u"Liam",
    u"Ava", u"Mia", u"Chloe", u"Zoe", u"Lily", u"Ella", u"Aria", u"Riley", u"Nora", u"Hazel", u"Leo", u"Owen",
    u"Jayden",
};

// RFC 2606 reserves these for documentation, so a stand-in address never reaches a mailbox.
constexpr std::array<std::u16string_view, 3> emailDomainList = {u"example.com", u"example.net", u"example.org"};

}  // namespace

// The span points straight into a constant array with static storage, so it stays valid for the
// whole run and may be kept by the caller. Its operator[] does not check the index, which must be
// below size(), here 266.
std::span<const std::u16string_view> Pools::firstNames() { return firstNameList; }
// The size matters as much as the order. If an index is taken as a number modulo the size, 500
// gives 500 % 240 = 20, "Bustamante"; with one name appended it would give 500 % 241 = 18,
// "Bocelli". Even an addition at the very end can thus change earlier picks.
std::span<const std::u16string_view> Pools::lastNames() { return lastNameList; }
std::span<const std::u16string_view> Pools::streetNames() { return streetNameList; }
std::span<const StreetType> Pools::streetTypes() { return streetTypeList; }
std::span<const std::u16string_view> Pools::townStarts() { return townStartList; }
std::span<const std::u16string_view> Pools::townEnds() { return townEndList; }
std::span<const std::u16string_view> Pools::areaCodes() { return areaCodeList; }
// With just three domains many addresses share one, so what tells two addresses apart has to come
// mainly from the part before the "@".
std::span<const std::u16string_view> Pools::emailDomains() { return emailDomainList; }
std::span<const std::u16string_view> Pools::cityTails() { return cityTailList; }
std::span<const std::u16string_view> Pools::commonFirstNames() { return commonFirstNameList; }

// Joins both first-name lists into one lower-case set, for asking whether a word is a known first
// name without scanning 493 entries. A word must be lower-cased in the same way before it is
// looked up, since the set holds "james" and not "James". Order plays no part here, unlike in the
// lists themselves.
const TextSet& Pools::knownFirstNames() {
    // A local static is initialised once, on the first call, and the language makes other threads
    // that arrive meanwhile wait for it, so loops running in parallel may call this without a
    // lock. If building throws, the static counts as not initialised and the next call tries
    // again.
    static const TextSet names = [] {
        TextSet set;
        // Room for 266 + 227 = 493 names is an upper bound, asked for once so the set need not
        // grow while it is filled.
        set.reserve(firstNameList.size() + commonFirstNameList.size());
        for (auto name : firstNameList) set.insert(text::lowercased(name));
        // "Fatima" is in both lists; inserting it a second time changes nothing, so the set ends
        // up smaller than the two lists together.
        for (auto name : commonFirstNameList) set.insert(text::lowercased(name));
        return set;
    }();
    // Returned by reference, so later calls cost no copy; the set is const and does not change
    // once built.
    return names;
}

}  // namespace tavrel
