/*
 * Builds session test inputs that don't vary between runs, with CSV rows computed from the row
 * number alone.
 */
#include "support/SessionSupport.hpp"
#include "support/TestKey.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <chrono>

namespace corvane::test {

tavrel::ProjectKey makeKey(const std::u16string& name) { return testKey(name); }

std::shared_ptr<const tavrel::Spreadsheet> openDocument(std::string bytes, const std::u16string& fileName) {
    return std::make_shared<const tavrel::Spreadsheet>(std::move(bytes), fileName);
}

std::string customersCSV(int rows) {
    static const char* first[] = {"Ann", "Bob", "Carla", "David", "Erin", "Frank", "Grace", "Hector"};
    static const char* last[] = {"Lee", "Moreno", "Okafor", "Schmidt", "Tanaka", "Walsh", "Novak", "Brennan"};
    std::string csv = "Name,Email,Phone,Amount\n";
    for (int i = 0; i < rows; ++i) {
        const std::string f = first[i % 8], l = last[(i / 8) % 8];
        csv += f + " " + l + "," + f + "." + l + std::to_string(i) + "@example.com,(555) 01" +
               std::to_string(10 + i % 90) + "-" + std::to_string(1000 + i % 9000) + "," + std::to_string(i * 3) + "\n";
    }
    return csv;
}

}  // namespace corvane::test
