/*
 * Checks a JSON library against Go-compatible behaviour: how strings are quoted, how numbers are
 * printed, key order, the indented form, parsing, UTF-8 repair, duplicate keys and every syntax
 * error text. Two parse forms appear. `parse` folds repeated keys into one member. `parseRecord`
 * keeps every member in order and tells integer literals from fractional ones, and the field
 * readers (`getString`, `getInt`, `getStringMap`, and so on) work on top of it with case-folded
 * lookup and Go-style mismatch texts. A `Cursor` steps through text without building values, and
 * its tests require it to accept exactly what `parse` accepts and to read strings and integers the
 * way the parsers do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/cursor.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"
#include "json/value.h"

namespace vt::json {
namespace {

// `input` holds raw bytes; `want` is the whole quoted result, including the surrounding double
// quotes.
struct QuoteCase {
  std::string input;
  std::string want;
};

TEST(JsonQuote, EscapesLikeGo) {
  const QuoteCase cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"back\\slash /", R"("back\\slash /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      // Each invalid byte becomes one replacement escape.
      {"x\xff"
       "y",
       R"("x\ufffdy")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong '/'
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},         // a real U+FFFD stays as is
  };
  // Streaming `c.input` makes a failure show which case broke.
  for (const auto& c : cases) EXPECT_EQ(quote(c.input), c.want) << c.input;
}

struct NumberCase {
  Value value;
  std::string want;
};

// Floats print the shortest text that round-trips, in plain decimal from 1e-6 up to just below
// 1e21 and in exponent form outside that range. For example, 1e-6 gives 0.000001 but 1e-7 gives
// 1e-7, and 1e20 is spelled out while 1e21 becomes 1e+21. Integer values, including the largest
// uint64, print exactly.
TEST(JsonEncode, NumbersLikeGo) {
  const NumberCase cases[] = {
      {Value(0.1), "0.1"},
      {Value(1e21), "1e+21"},
      {Value(1e20), "100000000000000000000"},
      {Value(1e-7), "1e-7"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(1e-6), "0.000001"},
      {Value(1e-10), "1e-10"},
      {Value(123456789.0), "123456789"},
      {Value(-0.0), "-0"},
      {Value(2.5), "2.5"},
      {Value(1e100), "1e+100"},
      {Value(5e-324), "5e-324"},
      {Value(3), "3"},
      {Value(-42), "-42"},
      {Value(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.value), c.want);
}

// A built object keeps members in insertion order, whereas `objectFromMap` takes the `std::map`
// order.
TEST(JsonEncode, KeepsInsertionOrderAndSortsMaps) {
  Value v = Value::object();
  v["zeta"] = 1;
  v["alpha"] = true;
  // The `std::map` orders by byte value, so "B" comes before "a" and "b" because uppercase ASCII
  // sorts before lowercase.
  v["env"] = objectFromMap(std::map<std::string, std::string>{{"b", "2"}, {"B", "1"}, {"a", "3"}});
  v["none"] = nullptr;
  EXPECT_EQ(encode(v), R"({"zeta":1,"alpha":true,"env":{"B":"1","a":"3","b":"2"},"none":null})");

  Value nested = Value::object();
  nested["b"] = Value::object({{"y", 1}, {"x", 2}});
  nested["a"] = Value::array({Value::object({{"d", 1}, {"c", 2}})});
  // `sortKeysDeep` also reaches objects held inside arrays, so {"d","c"} comes out as {"c","d"}.
  EXPECT_EQ(encode(sortKeysDeep(nested)), R"({"a":[{"c":2,"d":1}],"b":{"x":2,"y":1}})");
}

// Each element or member gets its own line with two spaces per level, empty containers stay `[]`
// or `{}`, and there is no trailing newline.
TEST(JsonEncode, IndentForm) {
  Value v = Value::object();
  v["app"] = "web";
  v["list"] = Value::array({1, "two"});
  v["emptyList"] = Value::array();
  v["emptyObject"] = Value::object();
  v["inner"] = Value::object({{"ok", false}});
  EXPECT_EQ(encodeIndent(v),
            "{\n"
            "  \"app\": \"web\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"two\"\n"
            "  ],\n"
            "  \"emptyList\": [],\n"
            "  \"emptyObject\": {},\n"
            "  \"inner\": {\n"
            "    \"ok\": false\n"
            "  }\n"
            "}");
  // A top-level empty container or scalar prints exactly as in the compact form.
  EXPECT_EQ(encodeIndent(Value::array()), "[]");
  EXPECT_EQ(encodeIndent(Value("x")), R"("x")");
}

// After a parse and an encode, `1E2` becomes 100 and `-0` keeps its sign. The largest uint64 stays
// exact, but a 20-digit integer above it turns into a float, printed as 100000000000000000000.
// Escapes, including the surrogate pair, become raw UTF-8, and `\/` becomes a plain slash.
TEST(JsonParse, RoundTripsValues) {
  auto ok = parse(R"({"b":[1,-2,3.25,1E2,-0,18446744073709551615,99999999999999999999],"a":"\u00e9\ud83d\ude00\/"})");
  ASSERT_TRUE(ok.has_value()) << ok.error().text();
  EXPECT_EQ(
      encode(*ok),
      "{\"b\":[1,-2,3.25,100,-0,18446744073709551615,100000000000000000000],\"a\":\"\xc3\xa9\xf0\x9f\x98\x80/\"}");
}

TEST(JsonParse, RepairsTextLikeGo) {
  // Invalid UTF-8 and lone surrogate escapes decode as U+FFFD instead of failing.
  auto v = parse("[\"a\xff\", \"\\ud800x\", \"\\udc00\", \"\\ud800\\u0041\"]");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ((*v)[0], "a\xef\xbf\xbd");
  EXPECT_EQ((*v)[1], "\xef\xbf\xbdx");
  EXPECT_EQ((*v)[2], "\xef\xbf\xbd");
  EXPECT_EQ((*v)[3],
            "\xef\xbf\xbd"
            "A");
}

// The key keeps the position of its first appearance (before "b") but takes its last value, 3.
TEST(JsonParse, DuplicateKeyLastWins) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(encode(*v), R"({"a":3,"b":2})");
}

// This struct is shared by the error table and the first-value tests: `input` is the text, and
// `want` is either the expected error text or the expected encoding.
struct ErrorCase {
  std::string input;
  std::string want;
};

// Texts must match byte for byte. Input that stops anywhere inside a value gives "unexpected end".
// In "01" the number ends after the leading 0, so the '1' counts as trailing text. "1e400" is
// valid syntax but fails when converted to float64.
TEST(JsonParse, SyntaxErrorsLikeGo) {
  const ErrorCase cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{\"a\",1}", "invalid character ',' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul", "unexpected end of JSON input"},
      {"fals!", "invalid character '!' in literal false (expecting 'e')"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\xc3\xa9", "invalid character '\xc3\x83' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value"},
      {"[1e400]", "json: cannot unmarshal number 1e400 into Go value of type float64"},
      {std::string(10001, '['), "exceeded max depth"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    // `ASSERT_FALSE` stops the loop before `error()` would be read on a success.
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_EQ(v.error().text(), c.want) << c.input;
  }
  // Nesting 10000 deep is accepted while 10001 (in the table) is refused, which puts the depth
  // limit at exactly 10000. The encode shows that the nesting is rebuilt in full.
  const std::string deepest = std::string(10000, '[') + std::string(10000, ']');
  auto deep = parse(deepest);
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(encode(*deep), deepest);
}

TEST(JsonParse, WideObjectsKeepFirstPlaceAndLastValue) {
  // Past a few members repeated keys are found through an index; the result
  // must be what a plain scan gives, wherever the repeats fall.
  std::string text = "{";
  std::vector<std::string> order;
  std::map<std::string, int> last;
  // 7919 shares no factor with 1000, so i = 0..999 hits every remainder once. That gives 1000
  // distinct keys, each seen three times. For example, i=1 gives k919 and i=2 gives 7838 % 1000 =
  // k838.
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "k" + std::to_string((i * 7919) % 1000);
    // `order` records each key at its first appearance. For k919 that is i=1, while its last value
    // is i=2001 (1, 1001, 2001).
    if (!last.contains(key)) order.push_back(key);
    last[key] = i;
    // `quote` builds each key, so the text under test comes from the encoder itself.
    text += (i > 0 ? "," : "") + quote(key) + ":" + std::to_string(i);
  }
  auto v = parse(text + "}");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  // One member per distinct key, so 1000 members.
  ASSERT_EQ(v->size(), order.size());
  std::size_t at = 0;
  // `items()` walks members in stored order, which must match first-appearance order, with each
  // holding the value from the last repeat.
  for (const auto& [key, item] : v->items()) {
    EXPECT_EQ(key, order[at++]);
    EXPECT_EQ(item, last[key]) << key;
  }
}

TEST(JsonParse, RecordFormKeepsEveryMemberInOrder) {
  // `parseRecord` keeps duplicates at every level. It also tells integer literals from fractional
  // ones: `-0` becomes the integer 0, while `-0.0` stays -0.
  auto v = parseRecord(R"({"a":1,"b":{"x":1,"x":2},"A":2,"a":3,"n":-0,"f":-0.0})");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(encode(*v), R"({"a":1,"b":{"x":1,"x":2},"A":2,"a":3,"n":0,"f":-0})");
  // A free-form map taken from such a value holds what a Go map would.
  EXPECT_EQ(encode(sortKeysDeep(*v)), R"({"A":2,"a":3,"b":{"x":2},"f":-0,"n":0})");
  // `parseRecord` reports the same syntax error texts as `parse`.
  auto errors = parseRecord("[1,]");
  ASSERT_FALSE(errors.has_value());
  EXPECT_EQ(errors.error().text(), "invalid character ']' looking for beginning of value");
}

// `parseFirstRecord` reads one value and ignores whatever follows, even invalid text. In " 12x"
// the number ends at the 'x'.
TEST(JsonParse, FirstValueOnly) {
  const ErrorCase ok[] = {
      {R"({"a":1} trailing)", R"({"a":1})"},
      {"[1,2]]", "[1,2]"},
      {" 12x", "12"},
      {"\"a\" \"b\"", R"("a")"},
  };
  for (const auto& c : ok) {
    auto v = parseFirstRecord(c.input);
    ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().text();
    EXPECT_EQ(encode(*v), c.want);
  }
  // Errors inside the first value still fail. "not json" starts with 'n', so the literal null is
  // expected and the 'o' breaks it.
  const ErrorCase bad[] = {
      {"", "unexpected end of JSON input"},
      {"not json", "invalid character 'o' in literal null (expecting 'u')"},
      {R"({"a":} {)", "invalid character '}' looking for beginning of value"},
  };
  for (const auto& c : bad) {
    auto v = parseFirstRecord(c.input);
    ASSERT_FALSE(v.has_value()) << c.input;
    EXPECT_EQ(v.error().text(), c.want);
  }
}

// Parses text that a test expects to be valid. On failure it records a test failure and returns a
// default `Value` so the test can go on.
Value doc(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

TEST(JsonDecode, FieldLookupByExactThenFoldedName) {
  Value v = doc(R"({"PORT": 1, "port": 2, "Name": "x", "\u212aey": "kelvin"})");
  ASSERT_NE(findField(v, "port"), nullptr);
  EXPECT_EQ(*findField(v, "port"), 2);
  EXPECT_EQ(*findField(v, "name"), "x");
  EXPECT_EQ(*findField(v, "key"), "kelvin");
  EXPECT_EQ(findField(v, "missing"), nullptr);
  // A non-object document has no fields, so the result is null.
  EXPECT_EQ(findField(doc("[1]"), "a"), nullptr);
}

// A null or absent member counts as success and leaves the target as it was, including a map's
// existing entries.
TEST(JsonDecode, MissingAndNullKeepTheField) {
  Value v = doc(R"({"s": null, "b": null, "i": null, "m": null})");
  std::string s = "keep";
  bool b = true;
  int i = 7;
  std::map<std::string, std::string> m{{"k", "v"}};
  EXPECT_TRUE(getString(v, "s", s).has_value());
  EXPECT_TRUE(getBool(v, "b", b).has_value());
  EXPECT_TRUE(getInt(v, "i", i).has_value());
  EXPECT_TRUE(getStringMap(v, "m", m).has_value());
  EXPECT_TRUE(getString(v, "absent", s).has_value());
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(m.size(), 1u);
}

TEST(JsonDecode, ReadsValues) {
  // The 9007199254740993 value is above 2^53, so it survives only if integer literals are not
  // routed through a double.
  Value v = doc(R"({"s":"text","b":false,"i":-12,"big":9007199254740993,"d":2.5,"di":3,
                    "m":{"A":"1","B":null}})");
  std::string s;
  bool b = true;
  int i = 0;
  long long big = 0;
  double d = 0;
  double di = 0;
  std::map<std::string, std::string> m{{"Z", "old"}};
  ASSERT_TRUE(getString(v, "s", s).has_value());
  ASSERT_TRUE(getBool(v, "b", b).has_value());
  ASSERT_TRUE(getInt(v, "i", i).has_value());
  ASSERT_TRUE(getInt(v, "big", big).has_value());
  ASSERT_TRUE(getDouble(v, "d", d).has_value());
  ASSERT_TRUE(getDouble(v, "di", di).has_value());
  ASSERT_TRUE(getStringMap(v, "m", m).has_value());
  EXPECT_EQ(s, "text");
  EXPECT_FALSE(b);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(big, 9007199254740993LL);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(di, 3.0);
  // `getStringMap` merges into the existing map, so "Z" stays, and a null value is stored as an
  // empty string.
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"A", "1"}, {"B", ""}, {"Z", "old"}}));
}

// Integer mismatches quote the number, re-printed as the parsed value: `8e3` appears as 8000.
// Other kinds give only the kind name.
TEST(JsonDecode, WrongKindNamesValueAndField) {
  Value v = doc(R"({"port":"80","frac":80.9,"exp":8e3,"huge":3000000000,"name":5,"on":"yes",
                    "env":[1],"envval":{"A":1},"d":"x"})");
  int port = 0;
  std::string name;
  bool on = false;
  double d = 0;
  std::map<std::string, std::string> env;
  // Each case pairs a call's result with its expected error text. The calls run while `cases` is
  // built, before the loop checks them.
  struct Want {
    core::Result<void> got;
    std::string text;
  };
  // Case "huge" fails because 3000000000 overflows the `int` target. Case "envval" blames the
  // field envval, but with the element type string.
  const Want cases[] = {
      {getInt(v, "port", port), "json: cannot unmarshal string into Go struct field .port of type int"},
      {getInt(v, "frac", port), "json: cannot unmarshal number 80.9 into Go struct field .frac of type int"},
      {getInt(v, "exp", port), "json: cannot unmarshal number 8000 into Go struct field .exp of type int"},
      {getInt(v, "huge", port), "json: cannot unmarshal number 3000000000 into Go struct field .huge of type int"},
      {getString(v, "name", name), "json: cannot unmarshal number into Go struct field .name of type string"},
      {getBool(v, "on", on), "json: cannot unmarshal string into Go struct field .on of type bool"},
      {getDouble(v, "d", d), "json: cannot unmarshal string into Go struct field .d of type float64"},
      {getStringMap(v, "env", env), "json: cannot unmarshal array into Go struct field .env of type map[string]string"},
      {getStringMap(v, "envval", env), "json: cannot unmarshal number into Go struct field .envval of type string"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.text;
    EXPECT_EQ(c.got.error().text(), c.text);
  }
  // A failed read writes nothing, so `port` keeps 0 and `env` stays empty.
  EXPECT_EQ(port, 0);
  EXPECT_TRUE(env.empty());
  long long wide = 0;
  // The same literal fits a `long long` target.
  ASSERT_TRUE(getInt(v, "huge", wide).has_value());
  EXPECT_EQ(wide, 3000000000LL);
}

// Matching folds case beyond ASCII. Non-ASCII spellings that fold to ASCII letters match, an
// accented letter matches its other case but never its unaccented form, and any difference in
// length fails.
TEST(JsonDecode, FieldNamesMatchIgnoringCase) {
  struct Case {
    std::string key;
    std::string field;
    bool want;
  };
  const Case cases[] = {
      {"port", "port", true},
      {"PORT", "port", true},
      {"pOrT", "port", true},
      {"ports", "port", false},
      {"porT_", "port_", true},
      {"post", "port", false},
      {"", "", true},
      {"\xe2\x84\xaa"
       "ey",
       "key", true},
      {"\xc5\xbf"
       "ecret",
       "SECRET", true},
      {"caf\xc3\xa9", "CAF\xc3\x89", true},
      {"caf\xc3\xa9", "cafe", false},
      {"k\xc3\xa9", "key", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesField(c.key, c.field), c.want) << c.key << " / " << c.field;
}

// Among members whose names fold to the field, the last in document order supplies the value. A
// null member is skipped rather than clearing what an earlier member set.
TEST(JsonDecode, LaterMemberForAFieldWins) {
  struct Case {
    std::string doc;
    std::string want;
  };
  const Case cases[] = {
      {R"({"app":"a","APP":"b"})", "b"},           {R"({"APP":"b","app":"a"})", "a"},
      {R"({"app":"a","App":"b","aPP":"c"})", "c"}, {R"({"app":"a","APP":null})", "a"},
      {R"({"APP":null,"other":"x"})", "keep"},
  };
  for (const auto& c : cases) {
    std::string app = "keep";
    ASSERT_TRUE(getString(doc(c.doc), "app", app).has_value()) << c.doc;
    EXPECT_EQ(app, c.want) << c.doc;
    // Even when the only match is null, `findField` returns a pointer to that null member, not
    // nullptr.
    ASSERT_NE(findField(doc(c.doc), "app"), nullptr);
  }
  // The last folded match is taken even though an exact "values" comes earlier, so the result is
  // the null from "VALUES".
  EXPECT_EQ(*findField(doc(R"({"values":{"a":1},"VALUES":null})"), "values"), nullptr);

  // Repeats of one spelling count in their own place, between the others.
  auto record = parseRecord(R"({"app":"a","APP":"b","app":"c","port":1,"PORT":2,"port":-0})");
  ASSERT_TRUE(record.has_value());
  std::string app;
  int port = 7;
  ASSERT_TRUE(getString(*record, "app", app).has_value());
  ASSERT_TRUE(getInt(*record, "port", port).has_value());
  EXPECT_EQ(app, "c");
  EXPECT_EQ(port, 0);
}

TEST(JsonDecode, EveryMemberForAFieldMustFit) {
  // Go decodes each member and fails the whole decode on any that does not fit.
  const ErrorCase cases[] = {
      {R"({"app":5,"APP":"a"})", "json: cannot unmarshal number into Go struct field .app of type string"},
      {R"({"app":"a","APP":true})", "json: cannot unmarshal bool into Go struct field .app of type string"},
  };
  for (const auto& c : cases) {
    std::string app = "keep";
    // The later member fits, but one earlier member does not.
    auto r = getString(doc(c.input), "app", app);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().text(), c.want);
    // A failed decode leaves the target untouched, even when another member would fit.
    EXPECT_EQ(app, "keep");
  }
}

// Each matching object is merged in turn into the target map. For a map that is always there, a
// null member is skipped. For an optional map, a null resets it to absent, so a later object
// starts afresh: case 2 ends as {B:2}, without A. An empty object still makes the optional map
// present.
TEST(JsonDecode, ObjectsForOneMapMerge) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::string doc;
    Env plain;                 // into a map that is always there, starting with {Z: old}
    std::optional<Env> maybe;  // into one that may be absent, starting absent
  };
  const Case cases[] = {
      {R"({"env":{"A":"1","B":"2"},"ENV":{"B":"3","C":"4"}})",
       {{"A", "1"}, {"B", "3"}, {"C", "4"}, {"Z", "old"}},
       Env{{"A", "1"}, {"B", "3"}, {"C", "4"}}},
      {R"({"env":{"A":"1"},"Env":null,"ENV":{"B":"2"}})", {{"A", "1"}, {"B", "2"}, {"Z", "old"}}, Env{{"B", "2"}}},
      {R"({"env":{"A":"1"},"ENV":null})", {{"A", "1"}, {"Z", "old"}}, std::nullopt},
      {R"({"env":{},"other":{"A":"1"}})", {{"Z", "old"}}, Env{}},
      {R"({"other":{"A":"1"}})", {{"Z", "old"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Env plain{{"Z", "old"}};
    std::optional<Env> maybe;
    ASSERT_TRUE(getStringMap(doc(c.doc), "env", plain).has_value()) << c.doc;
    ASSERT_TRUE(getStringMap(doc(c.doc), "env", maybe).has_value()) << c.doc;
    EXPECT_EQ(plain, c.plain) << c.doc;
    EXPECT_EQ(maybe, c.maybe) << c.doc;
  }
  // Two objects under the very same key merge too, when the document is read for records.
  auto record = parseRecord(R"({"env":{"A":"1","B":"2"},"env":{"B":"3"}})");
  ASSERT_TRUE(record.has_value());
  std::optional<Env> env;
  ASSERT_TRUE(getStringMap(*record, "env", env).has_value());
  EXPECT_EQ(env, (Env{{"A", "1"}, {"B", "3"}}));

  // "ENV" holds an array, so the decode fails.
  auto bad = getStringMap(doc(R"({"env":{"A":"1"},"ENV":[]})"), "env", env);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "json: cannot unmarshal array into Go struct field .env of type map[string]string");
  // `env` keeps its prior contents, so nothing from the valid "env" object was applied before the
  // error.
  EXPECT_EQ(env, (Env{{"A", "1"}, {"B", "3"}}));
}

TEST(JsonDecode, IntegersAsGoParsesThem) {
  // The literal decides: -0 is an integer, a fraction or an exponent is not,
  // even when the value is whole.
  const ErrorCase cases[] = {
      {"-0", ""},
      {"0", ""},
      {"-0.0", "json: cannot unmarshal number -0 into Go struct field .port of type int"},
      {"80.9", "json: cannot unmarshal number 80.9 into Go struct field .port of type int"},
      {"8e3", "json: cannot unmarshal number 8000 into Go struct field .port of type int"},
      {"-0e0", "json: cannot unmarshal number -0 into Go struct field .port of type int"},
      {"9223372036854775808",
       "json: cannot unmarshal number 9223372036854775808 into Go struct field .port of type int"},
  };
  for (const auto& c : cases) {
    // Each literal is wrapped as the value of "port" and read with `parseRecord`, which keeps the
    // literal's form.
    auto v = parseRecord(R"({"port":)" + c.input + "}");
    ASSERT_TRUE(v.has_value()) << c.input;
    long long port = 7;
    // `-0.0` and `-0e0` are reported as "-0". 9223372036854775808 is one past the largest `long
    // long`, so it fails rather than wrapping.
    auto r = getInt(*v, "port", port);
    if (c.want.empty()) {
      ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error().text();
      EXPECT_EQ(port, 0) << c.input;
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().text(), c.want);
      EXPECT_EQ(port, 7);
    }
  }
}

// These are the kind words used inside every mismatch text.
TEST(JsonDecode, KindNames) {
  EXPECT_EQ(kindName(doc("\"x\"")), "string");
  EXPECT_EQ(kindName(doc("1.5")), "number");
  EXPECT_EQ(kindName(doc("-1")), "number");
  EXPECT_EQ(kindName(doc("true")), "bool");
  EXPECT_EQ(kindName(doc("[]")), "array");
  EXPECT_EQ(kindName(doc("{}")), "object");
  EXPECT_EQ(kindName(doc("null")), "null");
}

// Every record decoder words its mismatch through these, so each form is
// pinned here byte for byte, the named record of a GraphQL answer included.
TEST(JsonDecode, DecodeErrorTexts) {
  // The error builders are called directly, so their texts are pinned apart from any decoder.
  struct Case {
    core::Error got;
    std::string want;
  };
  // The optional fourth argument of `fieldTypeError` is the struct name placed before the dot.
  // Without it the text starts with ".name". `numberRangeError` takes the literal as text.
  const Case cases[] = {
      {valueTypeError(doc("[1]"), "update.UpdateManifest"),
       "json: cannot unmarshal array into Go value of type update.UpdateManifest"},
      {fieldTypeError(doc("7"), "name", "string"),
       "json: cannot unmarshal number into Go struct field .name of type string"},
      {fieldTypeError(doc("\"x\""), "data", "map[string]interface {}", "Response"),
       "json: cannot unmarshal string into Go struct field Response.data of type map[string]interface {}"},
      {fieldNumberError(doc("80.9"), "port", "int"),
       "json: cannot unmarshal number 80.9 into Go struct field .port of type int"},
      {numberRangeError("1e999", "float64"), "json: cannot unmarshal number 1e999 into Go value of type float64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.text(), c.want);
}

// `before` lets each case show whether the decode overwrote `out`.
TEST(JsonDecode, UuidFields) {
  const std::string id = "0b2c5e4a-6f1d-4c3b-9a8e-7d6c5b4a3f21";
  const core::Uuid before = *core::Uuid::parse("11111111-2222-3333-4444-555555555555");
  struct Case {
    std::string doc;
    std::string want;   // the UUID after the decode
    std::string error;  // empty: it succeeds
  };
  // "ID" matches by case folding. Null and absent keep `before`, and a number fails with type
  // uuid.UUID.
  const Case cases[] = {
      {R"({"id":")" + id + R"("})", id, ""},
      {R"({"ID":")" + id + R"("})", id, ""},
      {R"({"id":null})", before.toString(), ""},
      {R"({})", before.toString(), ""},
      {R"({"id":7})", before.toString(), "json: cannot unmarshal number into Go struct field .id of type uuid.UUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    core::Uuid out = before;
    auto r = getUuid(doc(c.doc), "id", out);
    EXPECT_EQ(r.has_value(), c.error.empty());
    if (!r) {
      EXPECT_EQ(r.error().text(), c.error);
    }
    EXPECT_EQ(out.toString(), c.want);
  }
  core::Uuid out = before;
  // A string that is not in UUID form also fails; its text is not pinned here.
  EXPECT_FALSE(getUuid(doc(R"({"id":"not a uuid"})"), "id", out).has_value());
}

// An object or a null passes. Any other kind fails with the Go value-type text, built from
// `kindName`.
TEST(JsonDecode, RecordsDecodeFromObjectsOrNull) {
  EXPECT_TRUE(requireObject(doc("{}"), "nhost.User").has_value());
  EXPECT_TRUE(requireObject(doc("null"), "nhost.User").has_value());
  for (const char* text : {"[]", "\"x\"", "1", "true"}) {
    auto r = requireObject(doc(text), "nhost.User");
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().text(), "json: cannot unmarshal " + kindName(doc(text)) + " into Go value of type nhost.User");
  }
}

// ---- Cursor ---------------------------------------------------------------

TEST(JsonCursor, StepsOverExactlyWhatParseAccepts) {
  // The first group is valid and the rest is refused by both. The list includes invalid raw UTF-8,
  // which is accepted, and a byte-order mark, an embedded NUL and 1e400, which are refused.
  const std::string texts[] = {
      "{}", "[]", " { } ", R"({"a":[1,-2,3.5,-0.0e+1,1E-2,true,false,null,"s"]})", R"([{"a":{"b":[]}},[]])",
      R"("\"\\\/\b\f\n\r\t\u00e9\ud800\udc00\ud800")", "\"\xff\xc3(\"", "18446744073709551615",
      "123456789012345678901234567890", "1e308", "-0", "0",
      // Refused by both.
      "", " ", "{", "}", "[1,]", R"({"a":1,})", R"({"a"})", R"({"a":})", R"({a:1})", "[1 2]", "01", "-", "-a", "1.",
      ".5", "1e", "1e+", "+1", "1e400", "-1e400", "1" + std::string(400, '0'), "tru", "nul", "falsey", "[true false]",
      R"("\x")", R"("\u12")", R"("\u12G4")", "\"a\tb\"", "\"a", R"("a\)", "{} {}", "[] x", std::string("[\0]", 3),
      "\xef\xbb\xbf{}", R"({"a":1 "b":2})", R"({"a" 1})", "[1,,2]"};
  for (const auto& text : texts) {
    Cursor c(text);
    // `skip` consumes one value, and `atEnd` then requires that nothing but whitespace is left, as
    // " { } " shows.
    const bool stepped = c.skip() && c.atEnd();
    EXPECT_EQ(stepped, parse(text).has_value()) << text;
  }
}

// The cursor reads a narrower string form than the parser. It refuses every surrogate escape, even
// a valid pair, but it accepts raw invalid UTF-8 and must repair it exactly as `parse` does.
TEST(JsonCursor, ReadsStringsAsParseDecodesThem) {
  struct Case {
    std::string text;
    bool read;  // within the cursor's form
  };
  const Case cases[] = {
      {R"("plain")", true},
      {R"("")", true},
      {R"("\"\\\/\b\f\n\r\t")", true},
      {R"("\u0041\u00e9\u20ac\u0000\uFFFD")", true},
      {"\"caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80\"", true},
      {"\"a\xff"
       "b\xe2\x82\xed\xa0\x80\xc0\xaf\"",
       true},
      {R"("\ud83d\ude00")", false},
      {R"("\udc00")", false},
      {R"("\q")", false},
      {"\"a\nb\"", false},
      {R"("open)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor cursor(c.text);
    // "stale" makes it visible if `string` appended to `out` instead of replacing it.
    std::string out = "stale";
    const bool read = cursor.string(out) && cursor.atEnd();
    EXPECT_EQ(read, c.read);
    if (read) {
      EXPECT_EQ(out, parse(c.text)->get<std::string>());
    }
  }
}

// Only plain integer literals of at most 18 digits are read. 999999999999999999 passes, while
// 1000000000000000000 is refused even though it fits a `long long`.
TEST(JsonCursor, ReadsIntegersAsRecordsHoldThem) {
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {"0", true},
      {"-0", true},
      {"8080", true},
      {"-42", true},
      {"999999999999999999", true},
      {"-999999999999999999", true},
      {"1000000000000000000", false},
      {"1.0", false},
      {"1e2", false},
      {"01", false},
      {"-", false},
      {"\"1\"", false},
      {"true", false},
      {"1E2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor cursor(c.text);
    long long out = 7;
    const bool read = cursor.integer(out) && cursor.atEnd();
    EXPECT_EQ(read, c.read);
    if (read) {
      EXPECT_EQ(out, parseRecord(c.text)->get<long long>());
    } else {
      // On refusal the target keeps its prior value.
      EXPECT_EQ(out, 7);
    }
  }
}

TEST(JsonCursor, ObjectsAndArraysHandEachMemberOver) {
  Cursor c(R"( {"a\u0062" : [ 1 , 2 ] , "c":{}, "d":[] } )");
  std::vector<std::string> keys;
  std::vector<long long> numbers;
  // The callback must consume the member's value itself, here by reading an array or by calling
  // `skip`.
  ASSERT_TRUE(c.object([&](std::string_view key) {
    keys.emplace_back(key);
    if (key == "ab") {
      // The `array` callback runs once per element. `emplace_back` gives `integer` a fresh slot to
      // fill.
      return c.array([&] { return c.integer(numbers.emplace_back()); });
    }
    return c.skip();
  }));
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(keys, (std::vector<std::string>{"ab", "c", "d"}));
  EXPECT_EQ(numbers, (std::vector<long long>{1, 2}));

  // Deeper than it steps: left to the parser.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  Cursor d(deep);
  // The cursor's nesting cap is far below the parser's 10000, so the agreement test above holds
  // only for shallow text.
  EXPECT_FALSE(d.skip());
  EXPECT_TRUE(parse(deep));
}

}  // namespace
}  // namespace vt::json
