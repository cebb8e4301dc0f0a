/*
 * Parses and writes a relaxed JSON dialect held in JsonValue trees. Member names may be bare, any
 * character may follow a backslash, and numbers without a fraction or exponent become 64-bit
 * integers when they fit. Reader walks a QStringView with one position, recursing through Value,
 * ObjectValue and ArrayValue with a depth counter checked against JsonMaxDepth, and keeps only the
 * first error message. Copies of a JsonValue share their array and member vectors through
 * shared_ptr, and a shared vector is copied before it is changed. Lookups on the wrong type return
 * static empty values instead of failing, and Write serializes compactly, leaving names bare
 * wherever they allow it.
 */
#include "JsonDialect.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace vx {

namespace {

// Every failed lookup returns this one static value by reference, so callers never hold a dangling
// reference.
const JsonValue &MissingValue()
{
    static const JsonValue missing;
    return missing;
}

// Returned by elements() for anything that is not an array.
const std::vector<JsonValue> &NoElements()
{
    static const std::vector<JsonValue> none;
    return none;
}

// Returned by members() for anything that is not an object.
const std::vector<JsonMember> &NoMembers()
{
    static const std::vector<JsonMember> none;
    return none;
}

// isLetterOrNumber accepts letters and digits of any script. The same test ends bare names and
// checks the boundary after true, false and null.
bool IsBareNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Gives -1 for any character that is not a hexadecimal digit.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Decimal integer text: optional sign, then digits only.
bool ParseDecimal(QStringView s, std::int64_t *out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return false;
    // Accumulate as a negative number so the minimum fits.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < u'0' || u > u'9')
            return false;
        const int d = u - u'0';
        // value*10 - d must stay at or above min. For d=8 the bound (min+8)/10 is exact, so
        // "-9223372036854775808" is accepted, while one more unit fails.
        if (value < (min + d) / 10)
            return false;
        value = value * 10 - d;
    }
    if (!negative) {
        // "9223372036854775808" reaches min while accumulating and fails here, because min cannot
        // be negated.
        if (value == min)
            return false;
        value = -value;
    }
    *out = value;
    return true;
}

// Single-pass recursive descent over a view that must outlive the Reader; FPos moves only forward.
class Reader
{
public:
    explicit Reader(QStringView text) : FText(text) {}

    std::optional<JsonValue> Read(QString *error)
    {
        // Text after the first complete value is left unread.
        SkipBlanks();
        JsonValue v;
        if (!Value(v, 0)) {
            if (error)
                *error = FError.isEmpty() ? u"malformed"_s : FError;
            return std::nullopt;
        }
        return v;
    }

private:
    QStringView FText;
    qsizetype FPos = 0;
    QString FError;

    bool AtEnd() const { return FPos >= FText.size(); }
    // A null QChar at the end makes every comparison with an expected character fail without a
    // separate bounds check.
    QChar Peek() const { return AtEnd() ? QChar() : FText[FPos]; }

    bool Fail(const QString &message)
    {
        // Only the first message is kept, with its position, e.g. "unexpected end at 5"; Fail
        // calls made while callers unwind do not replace it.
        if (FError.isEmpty())
            FError = message + u" at "_s + QString::number(FPos);
        return false;
    }

    void SkipBlanks()
    {
        // Every character up to U+0020 counts as blank, including all control characters.
        while (!AtEnd() && FText[FPos].unicode() <= 32)
            ++FPos;
    }

    // Dispatches on the first character. depth grows only on entering an object or array, and a
    // leading '+' or '.' ends up as "unexpected character".
    bool Value(JsonValue &out, int depth)
    {
        if (AtEnd())
            return Fail(u"unexpected end"_s);
        const QChar c = Peek();
        if (c == u'{')
            return ObjectValue(out, depth + 1);
        if (c == u'[')
            return ArrayValue(out, depth + 1);
        if (c == u'"') {
            QString s;
            if (!StringText(s))
                return false;
            out = JsonValue::String(s);
            return true;
        }
        if (c == u'-' || (c >= u'0' && c <= u'9'))
            return NumberValue(out);
        if (Word(u"true")) {
            out = JsonValue::Boolean(true);
            return true;
        }
        if (Word(u"false")) {
            out = JsonValue::Boolean(false);
            return true;
        }
        if (Word(u"null")) {
            out = JsonValue::Null();
            return true;
        }
        return Fail(u"unexpected character"_s);
    }

    bool Word(QStringView w)
    {
        // Case-sensitive and bounded, so "trueish" or "null_x" is not a keyword and fails as
        // "unexpected character".
        if (FText.mid(FPos).startsWith(w)) {
            const qsizetype end = FPos + w.size();
            if (end < FText.size() && IsBareNameChar(FText[end]))
                return false;
            FPos = end;
            return true;
        }
        return false;
    }

    bool StringText(QString &out)
    {
        ++FPos; // opening quote
        out.clear();
        // Plain characters are copied in runs, flushed at each backslash and at the closing quote.
        qsizetype runStart = FPos;
        while (true) {
            if (AtEnd())
                return Fail(u"unterminated string"_s);
            const QChar c = FText[FPos];
            if (c == u'"') {
                out += FText.mid(runStart, FPos - runStart);
                ++FPos;
                return true;
            }
            if (c != u'\\') {
                ++FPos;
                continue;
            }
            out += FText.mid(runStart, FPos - runStart);
            ++FPos;
            if (AtEnd())
                return Fail(u"unterminated string"_s);
            const QChar e = FText[FPos++];
            switch (e.unicode()) {
            case u'b':
                out += QChar(u'\b');
                break;
            case u'f':
                out += QChar(u'\f');
                break;
            case u'n':
                out += QChar(u'\n');
                break;
            case u'r':
                out += QChar(u'\r');
                break;
            case u't':
                out += QChar(u'\t');
                break;
            case u'u': {
                int code = 0;
                bool ok = FPos + 4 <= FText.size();
                for (int k = 0; ok && k < 4; ++k) {
                    const int d = HexDigit(FText[FPos + k]);
                    ok = d >= 0;
                    code = code * 16 + d;
                }
                if (ok) {
                    out += QChar(char16_t(code));
                    FPos += 4;
                } else {
                    out += e; // no four hex digits: the letter itself
                }
                break;
            }
            default:
                out += e; // \" \\ \/ and any other character stand for themselves
                break;
            }
            // The next run of plain characters starts after the escape.
            runStart = FPos;
        }
    }

    bool NumberValue(JsonValue &out)
    {
        const qsizetype start = FPos;
        bool fraction = false;
        if (Peek() == u'-')
            ++FPos;
        const qsizetype digitsStart = FPos;
        // Only ASCII digits are accepted, because isDigit alone would take digits of other
        // scripts; leading zeros are allowed, so "007" is 7.
        while (!AtEnd() && Peek().isDigit() && Peek().unicode() < 128)
            ++FPos;
        if (FPos == digitsStart)
            return Fail(u"bad number"_s);
        // A '.' must be followed by a digit, so "1." fails.
        if (Peek() == u'.') {
            ++FPos;
            const qsizetype fracStart = FPos;
            while (!AtEnd() && Peek().unicode() >= u'0' && Peek().unicode() <= u'9')
                ++FPos;
            if (FPos == fracStart)
                return Fail(u"bad number"_s);
            fraction = true;
        }
        if (Peek() == u'e' || Peek() == u'E') {
            ++FPos;
            if (Peek() == u'+' || Peek() == u'-')
                ++FPos;
            const qsizetype expStart = FPos;
            while (!AtEnd() && Peek().unicode() >= u'0' && Peek().unicode() <= u'9')
                ++FPos;
            if (FPos == expStart)
                return Fail(u"bad number"_s);
            // An exponent always makes a Double: "1e2" gives 100.0.
            fraction = true;
        }
        const QStringView text = FText.mid(start, FPos - start);
        std::int64_t i = 0;
        // An integer too large for int64 falls back to a Double, e.g. "9223372036854775808".
        if (!fraction && ParseDecimal(text, &i)) {
            out = JsonValue::Integer(i);
            return true;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        out = JsonValue::Double(ok ? d : 0.0);
        return true;
    }

    // A bare name may start with a digit, so {1a:2} parses, and the name ends at the first
    // character outside IsBareNameChar.
    bool MemberName(QString &out)
    {
        if (Peek() == u'"')
            return StringText(out);
        const qsizetype start = FPos;
        while (!AtEnd() && IsBareNameChar(Peek()))
            ++FPos;
        if (FPos == start)
            return Fail(u"member name expected"_s);
        out = FText.mid(start, FPos - start).toString();
        return true;
    }

    bool ObjectValue(JsonValue &out, int depth)
    {
        // The depth is checked before the brace is consumed, so the error position points at the
        // bracket.
        if (depth > JsonMaxDepth)
            return Fail(u"nested too deeply"_s);
        ++FPos; // {
        out = JsonValue::Object();
        SkipBlanks();
        if (Peek() == u'}') {
            ++FPos;
            return true;
        }
        while (true) {
            SkipBlanks();
            QString name;
            if (!MemberName(name))
                return false;
            SkipBlanks();
            if (Peek() != u':')
                return Fail(u"':' expected"_s);
            ++FPos;
            SkipBlanks();
            JsonValue v;
            if (!Value(v, depth))
                return false;
            // insert appends, so duplicate names are kept in order, and operator[] finds the last
            // one.
            out.insert(name, std::move(v));
            SkipBlanks();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u'}') {
                ++FPos;
                return true;
            }
            // After a ',' another member is required, so a trailing comma fails as "member name
            // expected".
            return Fail(AtEnd() ? u"unexpected end"_s : u"',' or '}' expected"_s);
        }
    }

    bool ArrayValue(JsonValue &out, int depth)
    {
        if (depth > JsonMaxDepth)
            return Fail(u"nested too deeply"_s);
        ++FPos; // [
        out = JsonValue::Array();
        SkipBlanks();
        if (Peek() == u']') {
            ++FPos;
            return true;
        }
        while (true) {
            SkipBlanks();
            JsonValue v;
            if (!Value(v, depth))
                return false;
            out.append(std::move(v));
            SkipBlanks();
            if (Peek() == u',') {
                ++FPos;
                continue;
            }
            if (Peek() == u']') {
                ++FPos;
                return true;
            }
            return Fail(AtEnd() ? u"unexpected end"_s : u"',' or ']' expected"_s);
        }
    }
};

// Missing is written as null, and the output has no spaces or line breaks.
void Write(const JsonValue &v, QString &out)
{
    switch (v.type()) {
    case JsonValue::Type::Missing:
    case JsonValue::Type::Null:
        out += u"null"_s;
        break;
    case JsonValue::Type::Boolean:
    case JsonValue::Type::Integer:
    case JsonValue::Type::Double:
        // The shortest round-trip form is used for doubles, so 0.1 is written as "0.1".
        out += v.AsString();
        break;
    case JsonValue::Type::String:
        out += u'"' + JsonEscapeString(v.AsString()) + u'"';
        break;
    case JsonValue::Type::Array: {
        out += u'[';
        bool first = true;
        for (const JsonValue &e : v.elements()) {
            if (!first)
                out += u',';
            first = false;
            Write(e, out);
        }
        out += u']';
        break;
    }
    case JsonValue::Type::Object: {
        out += u'{';
        bool first = true;
        for (const JsonMember &m : v.members()) {
            if (!first)
                out += u',';
            first = false;
            // Only a nonempty name made wholly of bare characters is written unquoted; "a b" and
            // "" are quoted. Names starting with a digit stay bare, which MemberName reads back.
            bool bare = !m.name.isEmpty();
            for (QChar c : m.name)
                bare = bare && IsBareNameChar(c);
            if (bare)
                out += m.name;
            else
                out += u'"' + JsonEscapeString(m.name) + u'"';
            out += u':';
            Write(m.value, out);
        }
        out += u'}';
        break;
    }
    }
}

} // namespace

// Each factory sets the type and only the field that belongs to it.
JsonValue JsonValue::Null()
{
    JsonValue v;
    v.FType = Type::Null;
    return v;
}

JsonValue JsonValue::Boolean(bool b)
{
    JsonValue v;
    v.FType = Type::Boolean;
    v.FBool = b;
    return v;
}

JsonValue JsonValue::Integer(std::int64_t i)
{
    JsonValue v;
    v.FType = Type::Integer;
    v.FInt = i;
    return v;
}

JsonValue JsonValue::Double(double d)
{
    JsonValue v;
    v.FType = Type::Double;
    v.FDouble = d;
    return v;
}

JsonValue JsonValue::String(const QString &s)
{
    JsonValue v;
    v.FType = Type::String;
    v.FString = s;
    return v;
}

JsonValue JsonValue::Array()
{
    JsonValue v;
    v.FType = Type::Array;
    // Each call makes its own empty vector, shared only by copies made later.
    v.FElements = std::make_shared<std::vector<JsonValue>>();
    return v;
}

JsonValue JsonValue::Object()
{
    JsonValue v;
    v.FType = Type::Object;
    v.FMembers = std::make_shared<std::vector<JsonMember>>();
    return v;
}

// Strings test only emptiness, so "0" and "false" are true; arrays and objects are true even when
// empty.
bool JsonValue::AsBoolean() const
{
    switch (FType) {
    case Type::Missing:
    case Type::Null:
        return false;
    case Type::Boolean:
        return FBool;
    case Type::Integer:
        return FInt != 0;
    case Type::Double:
        return FDouble != 0;
    case Type::String:
        return !FString.isEmpty();
    case Type::Array:
    case Type::Object:
        return true;
    }
    return false;
}

std::int64_t JsonValue::AsInteger() const
{
    switch (FType) {
    case Type::Boolean:
        return FBool ? 1 : 0;
    case Type::Integer:
        return FInt;
    case Type::Double:
        // The bounds sit just inside the int64 range, so the cast cannot overflow. It truncates
        // toward zero, so 2.9 gives 2, while 1e19 and NaN give 0.
        if (std::isfinite(FDouble) && FDouble > -9.2e18 && FDouble < 9.2e18)
            return std::int64_t(FDouble);
        return 0;
    case Type::String: {
        std::int64_t i = 0;
        // Only whole decimal text converts: "12" gives 12, while " 12" and "12.5" give 0.
        return ParseDecimal(FString, &i) ? i : 0;
    }
    default:
        return 0;
    }
}

QString JsonValue::AsString() const
{
    switch (FType) {
    case Type::Missing:
    case Type::Null:
        return {};
    case Type::Boolean:
        return FBool ? u"true"_s : u"false"_s;
    case Type::Integer:
        return QString::number(FInt);
    case Type::Double:
        return QString::number(FDouble, 'g', QLocale::FloatingPointShortest);
    case Type::String:
        return FString;
    case Type::Array:
    case Type::Object:
        // Arrays and objects give their compact JSON text.
        return WriteJson(*this);
    }
    return {};
}

const JsonValue &JsonValue::operator[](QStringView name) const
{
    if (FType != Type::Object)
        return MissingValue();
    // Searching from the end makes the last of duplicate names win; names are compared
    // case-sensitively.
    for (auto it = FMembers->rbegin(); it != FMembers->rend(); ++it)
        if (it->name == name)
            return it->value;
    return MissingValue();
}

bool JsonValue::contains(QStringView name) const
{
    return !(*this)[name].isMissing();
}

const std::vector<JsonMember> &JsonValue::members() const
{
    return FType == Type::Object ? *FMembers : NoMembers();
}

const JsonValue &JsonValue::at(std::size_t i) const
{
    // An index out of range gives the shared missing value rather than throwing.
    if (FType != Type::Array || i >= FElements->size())
        return MissingValue();
    return (*FElements)[i];
}

std::size_t JsonValue::size() const
{
    if (FType == Type::Array)
        return FElements->size();
    if (FType == Type::Object)
        return FMembers->size();
    return 0;
}

const std::vector<JsonValue> &JsonValue::elements() const
{
    return FType == Type::Array ? *FElements : NoElements();
}

void JsonValue::append(JsonValue v)
{
    if (FType != Type::Array)
        return;
    if (FElements.use_count() > 1) // copies share until one of them changes
        FElements = std::make_shared<std::vector<JsonValue>>(*FElements);
    FElements->push_back(std::move(v));
}

void JsonValue::insert(const QString &name, JsonValue v)
{
    if (FType != Type::Object)
        return;
    // Same copy-on-write as append: a shared vector is copied before the new member goes in.
    if (FMembers.use_count() > 1)
        FMembers = std::make_shared<std::vector<JsonMember>>(*FMembers);
    // Names are not checked for repeats, so inserting an existing name adds a second member that
    // operator[] then finds first.
    FMembers->push_back(JsonMember{name, std::move(v)});
}

std::optional<JsonValue> ParseJson(QStringView text, QString *error)
{
    return Reader(text).Read(error);
}

// Only backslash and quote are escaped; control characters and line breaks go out as they are, and
// StringText reads them back unchanged.
QString JsonEscapeString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

QString WriteJson(const JsonValue &v)
{
    QString out;
    Write(v, out);
    return out;
}

} // namespace vx
