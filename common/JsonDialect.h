#pragma once
// The lenient JSON dialect spoken between the main program and the workers,
// and read from service replies: member names bare or quoted, a backslash
// before any character that has no escape of its own stands for that
// character, raw control characters inside strings, text after the first
// complete value ignored. Typed reads never fail: a missing member reads as
// empty, false or 0.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vx {

class JsonValue;
struct JsonMember;

class JsonValue
{
public:
    enum class Type
    {
        Missing,
        Null,
        Boolean,
        Integer,
        Double,
        String,
        Array,
        Object
    };

    JsonValue() = default; // Missing
    static JsonValue Null();
    static JsonValue Boolean(bool b);
    static JsonValue Integer(std::int64_t i);
    static JsonValue Double(double d);
    static JsonValue String(const QString &s);
    static JsonValue Array();
    static JsonValue Object();

    Type type() const { return FType; }
    bool isMissing() const { return FType == Type::Missing; }
    bool isObject() const { return FType == Type::Object; }
    bool isArray() const { return FType == Type::Array; }
    bool isString() const { return FType == Type::String; }

    // Typed reads of this value.
    // true for the literal true, a non-zero number, any non-empty string
    // ("false" included), an object or an array; false for missing and null.
    bool AsBoolean() const;
    // Numbers (fractions cut), decimal strings (optional sign, digits only),
    // true as 1; anything else, or out of range, gives 0.
    std::int64_t AsInteger() const;
    // Strings as they are; numbers and Booleans as their text; arrays and
    // objects as their JSON text; missing and null as empty.
    QString AsString() const;

    // Members of an object (the last of equal names wins); a missing value
    // for anything else.
    const JsonValue &operator[](QStringView name) const;
    bool contains(QStringView name) const;
    const std::vector<JsonMember> &members() const;

    // Elements of an array; a missing value past the end or for a non-array.
    const JsonValue &at(std::size_t i) const;
    std::size_t size() const; // elements of an array, members of an object, else 0
    const std::vector<JsonValue> &elements() const;

    // Typed member reads: S string, B Boolean, I integer, O object, A array.
    QString S(QStringView name) const { return (*this)[name].AsString(); }
    bool B(QStringView name) const { return (*this)[name].AsBoolean(); }
    std::int64_t I(QStringView name) const { return (*this)[name].AsInteger(); }
    const JsonValue &O(QStringView name) const { return (*this)[name]; }
    const JsonValue &A(QStringView name) const { return (*this)[name]; }

    // Building (ignored unless this is an array / object).
    void append(JsonValue v);
    void insert(const QString &name, JsonValue v);

private:
    Type FType = Type::Missing;
    bool FBool = false;
    std::int64_t FInt = 0;
    double FDouble = 0;
    QString FString;
    std::shared_ptr<std::vector<JsonValue>> FElements;
    std::shared_ptr<std::vector<JsonMember>> FMembers;
};

struct JsonMember
{
    QString name;
    JsonValue value;
};

// Deepest nesting of arrays and objects the reader accepts.
constexpr int JsonMaxDepth = 256;

// Parses the first complete value of text; what follows it is ignored.
// Nothing (and a message in *error) when there is no complete value, it is
// malformed or nested deeper than JsonMaxDepth.
std::optional<JsonValue> ParseJson(QStringView text, QString *error = nullptr);

// Writes a value with no white space between tokens. Member names made of
// letters, digits, '_' and '$' are written bare, others quoted. In strings a
// backslash and a double quote get a backslash; everything else is written
// as it is (the reader takes control characters raw).
QString WriteJson(const JsonValue &v);

// A string value as the writer puts it between its quotes.
QString JsonEscapeString(const QString &s);

} // namespace vx
