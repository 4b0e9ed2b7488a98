// The reader of request bodies, escaping of answer text, query parameters and RAM data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/web_json.h"
#include "helpers/strict_json.h"

namespace {

// Reads body and looks the member up as the type named: "i" integer, "b" boolean, "s" string.
// The text of the value read, or "ERR" when the body is refused (not JSON, or a wrong type).
std::string Look(const std::string& body, const char* name, char type) {
    JsonBody b;
    if (!b.parse(body)) return b.error().empty() ? "ERR(no reason)" : "ERR";
    std::string v;
    if (type == 'i') v = std::to_string(json_int(b, name, -1));
    if (type == 'b') v = json_bool(b, name) ? "true" : "false";
    if (type == 's') v = "\"" + json_str(b, name, "<none>") + "\"";
    return b.ok() ? v : "ERR";
}

}  // namespace

TEST(WebJson, MembersOfAnyValidObject) {
    struct Case {
        const char* body;
        const char* name;
        char type;
        std::string want;
    } cases[] = {
        // Blanks, tabs, line feeds and carriage returns wherever JSON allows them.
        {"{\"text\": \"PRINT 1\\n\"}", "text", 's', "\"PRINT 1\n\""},
        {" \r\n\t{ \"text\" \t:\r\n \"a\" , \"vk\" : 3 }\n ", "text", 's', "\"a\""},
        {"{\n  \"vk\": 157\n}\n", "vk", 'i', "157"},
        {"{\"exec\" : true}", "exec", 'b', "true"},
        // Escapes: quote, backslash, solidus, control letters, \u00e9, a surrogate pair.
        {"{\"text\":\"q\\\"q\\\\q\\/\"}", "text", 's', "\"q\"q\\q/\""},
        {"{\"text\":\"a\\nb\\tc\\rd\\be\\ff\"}", "text", 's', "\"a\nb\tc\rd\be\ff\""},
        {"{\"text\":\"caf\\u00e9 \\u20AC\"}", "text", 's', "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"{\"text\":\"\\ud83d\\ude00\"}", "text", 's', "\"\xF0\x9F\x98\x80\""},
        {"{\"text\":\"\\ud83dx\"}", "text", 's', "\"\xEF\xBF\xBDx\""},  // a lone surrogate
        {"{\"text\":\"caf\xC3\xA9\"}", "text", 's', "\"caf\xC3\xA9\""},
        // Numbers in any valid form; whole values only where a whole number is wanted.
        {"{\"vk\":-12}", "vk", 'i', "-12"},
        {"{\"vk\":1.5e2}", "vk", 'i', "150"},
        {"{\"vk\":2.000}", "vk", 'i', "2"},
        {"{\"vk\":15E+1}", "vk", 'i', "150"},
        {"{\"vk\":1500e-1}", "vk", 'i', "150"},
        {"{\"vk\":0.0e5}", "vk", 'i', "0"},
        {"{\"vk\":-0}", "vk", 'i', "0"},
        {"{\"vk\":1.5}", "vk", 'i', "ERR"},
        {"{\"vk\":99999999999999}", "vk", 'i', "2147483647"},
        {"{\"vk\":-1e300}", "vk", 'i', "-2147483648"},
        {"{\"exec\":1}", "exec", 'b', "true"},
        {"{\"exec\":0}", "exec", 'b', "false"},
        // Nested values are passed over: their members are not the body's.
        {"{\"x\":{\"vk\":5,\"y\":[1,{\"vk\":6}]},\"vk\":7}", "vk", 'i', "7"},
        {"{\"x\":{\"vk\":5}}", "vk", 'i', "-1"},
        {"{\"x\":[\"\\\"vk\\\":4\"],\"text\":\"t\"}", "vk", 'i', "-1"},
        // Any member order; a key inside a string value is text, not a key.
        {"{\"vk\":9,\"text\":\"\\\"vk\\\":5\"}", "vk", 'i', "9"},
        {"{\"text\":\"say \\\"vk\\\":4 \"}", "vk", 'i', "-1"},
        {"{\"text\":\"\\\"vk\":42}", "vk", 'i', "ERR"},  // the string ends at the first bare quote
        // A name given twice keeps its last value; null reads as missing.
        {"{\"vk\":1,\"vk\":2}", "vk", 'i', "2"},
        {"{\"vk\":null}", "vk", 'i', "-1"},
        {"{}", "text", 's', "\"<none>\""},
        // Wrong types are refused, not read as the default.
        {"{\"vk\":\"12\"}", "vk", 'i', "ERR"},
        {"{\"text\":12}", "text", 's', "ERR"},
        {"{\"exec\":\"true\"}", "exec", 'b', "ERR"},
        {"{\"text\":{}}", "text", 's', "ERR"},
        // Not valid JSON.
        {"", "vk", 'i', "ERR"},
        {"   ", "vk", 'i', "ERR"},
        {"[1,2]", "vk", 'i', "ERR"},
        {"\"vk\":1", "vk", 'i', "ERR"},
        {"{\"vk\":}", "vk", 'i', "ERR"},
        {"{\"vk\":+7}", "vk", 'i', "ERR"},
        {"{\"vk\":07}", "vk", 'i', "ERR"},
        {"{\"vk\":.5}", "vk", 'i', "ERR"},
        {"{\"vk\":1.}", "vk", 'i', "ERR"},
        {"{\"vk\":1e}", "vk", 'i', "ERR"},
        {"{\"vk\":0x10}", "vk", 'i', "ERR"},
        {"{\"vk\":1,}", "vk", 'i', "ERR"},
        {"{\"vk\":1 \"text\":\"a\"}", "vk", 'i', "ERR"},
        {"{vk:1}", "vk", 'i', "ERR"},
        {"{'vk':1}", "vk", 'i', "ERR"},
        {"{\"vk\":1}}", "vk", 'i', "ERR"},
        {"{\"vk\":1} x", "vk", 'i', "ERR"},
        {"{\"vk\":tru}", "vk", 'i', "ERR"},
        {"{\"vk\":True}", "vk", 'i', "ERR"},
        {"{\"text\":\"open", "text", 's', "ERR"},
        {"{\"text\":\"end\\", "text", 's', "ERR"},
        {"{\"text\":\"a\\x\"}", "text", 's', "ERR"},
        {"{\"text\":\"\\u12\"}", "text", 's', "ERR"},
        {"{\"text\":\"line\nbreak\"}", "text", 's', "ERR"},  // a raw control character
        {"{\"text\":\"bad \xC3 utf8\"}", "text", 's', "ERR"},
        {"{\"x\":[1,2}", "vk", 'i', "ERR"},
        {"{\"x\":{\"a\" 1}}", "vk", 'i', "ERR"},
        {"\xEF\xBB\xBF{}", "vk", 'i', "ERR"},  // a byte order mark is not JSON
    };
    for (const Case& c : cases) EXPECT_EQ(Look(c.body, c.name, c.type), c.want) << c.body;
}

TEST(WebJson, RefusalsSayWhy) {
    JsonBody b;
    EXPECT_FALSE(b.parse("{\"text\":\"a\",}"));
    EXPECT_EQ(b.error(), "invalid JSON: member name expected at byte 12");
    EXPECT_FALSE(b.parse(""));
    EXPECT_EQ(b.error(), "invalid JSON: empty body, a JSON object expected at byte 0");
    EXPECT_TRUE(b.parse("{\"vk\":\"x\"}"));
    EXPECT_EQ(json_int(b, "vk", -1), -1);
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(b.error(), "member 'vk' must be a whole number");
    // Deep nesting is refused, not followed.
    std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(b.parse(deep));
    EXPECT_NE(b.error().find("nesting too deep"), std::string::npos) << b.error();
    std::string fine = "{\"x\":" + std::string(60, '[') + std::string(60, ']') + ",\"vk\":3}";
    ASSERT_TRUE(b.parse(fine)) << b.error();
    EXPECT_EQ(json_int(b, "vk", -1), 3);
    // A parse starts afresh.
    EXPECT_TRUE(b.parse("{\"text\":\"again\"}"));
    EXPECT_TRUE(b.ok());
    EXPECT_FALSE(b.has("vk"));
}

TEST(WebJson, EscapedTextIsValidJson) {
    const std::string samples[] = {
        std::string("plain"), std::string("tab\tnl\ncr\rq\"bs\\"), std::string("\x01\x1f\x7f", 3),
        std::string("bad \xC3 utf8 \xFF\xFE end"), std::string("\xE2\x82"), std::string("\xED\xA0\x80"),
        std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"), std::string("nul\0in", 6)};
    for (const std::string& s : samples) {
        const std::string doc = "{\"e\":\"" + json_escape_str(s) + "\"}";
        Json j;
        EXPECT_TRUE(strict_json::Parse(doc, j)) << doc;
    }
    EXPECT_EQ(json_escape_str("\t\n\r\"\\\x01"), "\\t\\n\\r\\\"\\\\\\u0001");
    EXPECT_EQ(json_escape_str("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Cut at a character boundary: never half an escape or half a UTF-8 sequence.
    EXPECT_EQ(json_escape_str_max("ab\"c", 3), "ab");
    EXPECT_EQ(json_escape_str_max("a\xC3\xA9", 2), "a");
    EXPECT_EQ(json_escape_str_max("\x01z", 5), "");
}

TEST(WebJson, QueryParameters) {
    struct Case {
        const char* query;
        bool ok;
        long want;  // -1: left alone
    } cases[] = {
        {"addr=0xFFF0&len=100", true, 0xFFF0}, {"len=1&addr=010", true, 10}, {"addr=77", true, 77},
        {"addr=0XfF", true, 255},              {"xaddr=5", true, -1},        {"", true, -1},
        {"addr=65535", true, 65535},           {"a=1&addr=", false, -1},     {"addr=zz", false, -1},
        {"addr=70000", false, -1},             {"addr=-1", false, -1},       {"addr=99999999999", false, -1},
        {"addr=0x", false, -1},                {"addr=1e3", false, -1},      {"addr=+5", false, -1},
    };
    for (const Case& c : cases) {
        long v = -1;
        std::string why;
        EXPECT_EQ(query_number(c.query, "addr", 0, 65535, &v, &why), c.ok) << c.query;
        EXPECT_EQ(v, c.want) << c.query;
        EXPECT_EQ(why.empty(), c.ok) << c.query << ": " << why;
    }
    std::string why;
    long v = 0;
    EXPECT_FALSE(query_number("addr=70000", "addr", 0, 65535, &v, &why));
    EXPECT_EQ(why, "query 'addr' 70000 is out of range (0 to 65535)");
    // Switches: the name whole, 1/true or 0/false.
    struct Switch {
        const char* query;
        bool ok, on;
    } switches[] = {{"reset=1", true, true}, {"run=1&reset=true", true, true}, {"noreset=1", true, false},
                    {"reset=0", true, false}, {"", true, false},               {"reset=yes", false, false}};
    for (const Switch& c : switches) {
        bool on = !c.on;
        EXPECT_EQ(query_switch(c.query, "reset", &on, &why), c.ok) << c.query;
        EXPECT_EQ(on, c.on) << c.query;
    }
}

TEST(WebJson, RamDataDecoder) {
    struct Case {
        const char* data;
        std::vector<uint8_t> want;
    } cases[] = {{"0A 1b", {0x0A, 0x1B}}, {"A B", {}}, {"3 E01", {0xE0}}, {"", {}},
                 {"ffFF00", {0xFF, 0xFF, 0x00}}, {"1g2", {}}, {"12345", {0x12, 0x34}}};
    for (const Case& c : cases) EXPECT_EQ(decode_hex_data(c.data), c.want) << c.data;
}

TEST(WebJson, OneDecimal) {
    const double v[] = {49.96, 49.94, 0.04, 20.0, -3.0, 9.96};
    const char* want[] = {"50.0", "49.9", "0.0", "20.0", "0.0", "10.0"};
    for (int i = 0; i < 6; i++) EXPECT_EQ(one_decimal(&v[i]), want[i]) << v[i];
    EXPECT_EQ(one_decimal(nullptr), "0.0");
}
