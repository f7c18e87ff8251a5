// The telnet stream reader on any bytes a server may send, against a reference that reads the
// whole stream at once by the rules written out, and the escaping read back: any data escaped
// comes out as the same data.
#include "link/telnet_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

namespace {

using namespace koravin;
using namespace koravin::telnet;

// The events as plain values, so that the two readings compare.
struct Item {
    int kind; // 0 data, 1 negotiation, 2 subnegotiation
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    ByteFrame payload;
    bool operator==(const Item&) const = default;
};

std::vector<Item> Read(const std::uint8_t* data, std::size_t size) {
    StreamReader reader;
    std::vector<Item> items;
    for (std::size_t i = 0; i < size; ++i) {
        const std::optional<Event> event = reader.Feed(data[i]);
        if (!event)
            continue;
        if (const auto* byte = std::get_if<DataByte>(&*event))
            items.push_back({0, byte->value, 0, {}});
        else if (const auto* n = std::get_if<Negotiation>(&*event))
            items.push_back({1, n->verb, n->option, {}});
        else
            items.push_back({2, std::get<Subnegotiation>(*event).option, 0,
                             std::get<Subnegotiation>(*event).payload});
    }
    return items;
}

bool IsVerb(std::uint8_t byte) {
    return byte == kWill || byte == kWont || byte == kDo || byte == kDont;
}

// The rules at once: position i is after an IAC; returns the position after the command.
std::size_t Command(const std::uint8_t* data, std::size_t size, std::size_t i,
                    std::vector<Item>& items) {
    if (i >= size)
        return i;
    const std::uint8_t command = data[i];
    if (command == kIac) {
        items.push_back({0, kIac, 0, {}});
        return i + 1;
    }
    if (IsVerb(command)) {
        if (i + 1 < size)
            items.push_back({1, command, data[i + 1], {}});
        return i + 2;
    }
    if (command != kSb)
        return i + 1; // skipped
    if (i + 1 >= size)
        return size;
    const std::uint8_t option = data[i + 1];
    ByteFrame payload;
    for (std::size_t j = i + 2; j < size; ++j) {
        if (data[j] != kIac) {
            if (payload.size() < kLongestSubnegotiation)
                payload.push_back(data[j]);
            continue;
        }
        if (j + 1 >= size)
            return size;
        if (data[j + 1] == kIac) {
            if (payload.size() < kLongestSubnegotiation)
                payload.push_back(kIac);
            ++j;
        } else if (data[j + 1] == kSe) {
            items.push_back({2, option, 0, payload});
            return j + 2;
        } else {
            return Command(data, size, j + 1, items); // broken off: that command counts
        }
    }
    return size;
}

std::vector<Item> Reference(const std::uint8_t* data, std::size_t size) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < size;) {
        if (data[i] != kIac)
            items.push_back({0, data[i++], 0, {}});
        else
            i = Command(data, size, i + 1, items);
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Read(data, size) != Reference(data, size))
        std::abort();
    const ByteFrame plain(data, data + size);
    std::vector<Item> expected;
    for (std::uint8_t byte : plain)
        expected.push_back({0, byte, 0, {}});
    const ByteFrame escaped = EscapeData(plain);
    if (Read(escaped.data(), escaped.size()) != expected)
        std::abort();
    return 0;
}
