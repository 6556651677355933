#include "support/SessionSupport.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <chrono>

namespace corvane::test {

tavrel::ProjectKey makeKey(const std::u16string& name) {
    std::string secret(tavrel::ProjectKey::secretLength, '\0');
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = char(i * 7 + 3);
    return tavrel::ProjectKey(name, *tavrel::UUID::parse(std::string_view("2B8F4C1A-7D3E-4A5B-9C6D-0E1F2A3B4C5D")),
                              tavrel::codec::dateFromUnixSeconds(1767225600), tavrel::crypto::SecretBytes(secret));
}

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
