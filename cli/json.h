#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace koravin::cli {

// A JSON string: the text quoted, with quotes, backslashes and control characters escaped.
// Bytes that are not UTF-8 (an identification object may carry any byte) become U+FFFD, so that
// every document stays valid.
std::string JsonString(std::string_view text);

// One JSON object, built member by member in the order they are added.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) {
        return Add(key, std::string_view(text));
    }
    JsonObject& Add(std::string_view key, long long number);
    JsonObject& Add(std::string_view key, int number) {
        return Add(key, static_cast<long long>(number));
    }
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    // A value that is JSON already (an object, a list).
    JsonObject& AddRaw(std::string_view key, std::string_view json);

    std::string Text() const { return m_text + '}'; }

private:
    void Key(std::string_view key);
    std::string m_text = "{";
};

} // namespace koravin::cli
