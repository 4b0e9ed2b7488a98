// Readers of request bodies, escaping of answer text, query parameters and RAM data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/web_json.h"
#include "helpers/strict_json.h"

TEST(WebJson, IntegerReader) {
    struct Case {
        const char* body;
        int want;
    } cases[] = {
        {"{\"vk\":157}", 157},           {"{\"vk\": \t-12}", -12},    {"{\"vk\":+7}", 7},
        {"{\"vk\":\"12\"}", -1},         {"{\"vk\":}", -1},           {"{}", -1},
        {"{\"vk\":99999999999999}", 2147483647}, {"{\"vk\":-99999999999999}", -2147483647 - 1},
        {"{\"text\":\"\\\"vk\\\":5\",\"vk\":9}", 9},  // an escaped quote is not a key
        {"{\"text\":\"x\\\"\",\"vk\":3}", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(json_int(c.body, "vk", -1), c.want) << c.body;
    // The key inside a string value is found like a real key.
    EXPECT_EQ(json_int("{\"text\":\"say \\\"vk\\\":4 \"}", "vk", -1), -1);
    EXPECT_EQ(json_int("{\"text\":\"\\\"vk\":42}", "vk", -1), 42);
}

TEST(WebJson, BooleanReader) {
    struct Case {
        const char* body;
        bool want;
    } cases[] = {{"{\"exec\":true}", true},   {"{\"exec\": false}", false}, {"{\"exec\":1}", true},
                 {"{\"exec\":0}", false},     {"{\"exec\":-3}", true},      {"{\"exec\":\"true\"}", false},
                 {"{}", false},               {"{\"exec\":tru}", false}};
    for (const Case& c : cases) EXPECT_EQ(json_bool(c.body, "exec"), c.want) << c.body;
}

TEST(WebJson, StringReader) {
    struct Case {
        const char* body;
        std::string want;
    } cases[] = {
        {"{\"text\":\"10 REM AB\"}", "10 REM AB"},
        {"{\"text\":\"a\\nb\\tc\\rd\\be\\ff\"}", "a\nb\tc\rd\be\ff"},
        {"{\"text\":\"q\\\"q\\\\q\\/\"}", "q\"q\\q/"},
        {"{\"text\":\"\\u0041\\u00e9\\u20ac\"}", "A\xC3\xA9\xE2\x82\xAC"},
        {"{\"text\":\"\\ud83d\\ude00\"}", "\xF0\x9F\x98\x80"},
        {"{\"text\":\"\\ud83dx\"}", "\xEF\xBF\xBDx"},  // a lone surrogate
        {"{\"text\":\"\\u12\"}", "u12"},               // not four digits: a plain u
        {"{\"text\": \"blank first\"}", ""},           // the quote must follow the colon
        {"{\"text\":\"open", "open"},
        {"{\"text\":\"end\\", "end\\"},
        {"{}", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_str(c.body, "text"), c.want) << c.body;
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
        long want;
    } cases[] = {{"addr=0xFFF0&len=100", 0xFFF0}, {"len=1&addr=010", 8},   {"addr=77", 77},
                 {"xaddr=5", -1},                 {"a=1&addr=", -1},        {"addr=zz", -1},
                 {"", -1},                        {"addr=99999999999", 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(query_int(c.query, "addr", -1), c.want) << c.query;
    EXPECT_EQ(query_int("frames=5000&xframes=7", "frames", 512), 5000);
    EXPECT_EQ(query_int("xframes=7", "frames", 512), 512);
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
