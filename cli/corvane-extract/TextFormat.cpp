/*
 * Escapes text for tab-separated and JSON output, and builds the failure, saved and listing lines
 * from it. TsvField and JsonString both walk the text one UTF-8 sequence at a time through
 * Utf8SequenceLength. TsvField keeps valid multibyte characters except those of the C1 range and
 * escapes control bytes. JsonString keeps valid UTF-8 and turns each other byte into the UTF-8 of
 * the Latin-1 character with that value. ListLine gives one JSON object or one tab-separated line
 * per sub-sound, and ListFailure and FailureLine give the error lines.
 */
#include "TextFormat.h"

#include "export/NameText.h"

#include <cstdio>

namespace corvane::cli {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t Utf8SequenceLength(std::string_view s)
{
    // s must not be empty; both callers check before calling.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The lead byte's pattern fixes the length and cp starts with its payload bits; for "é"
        // (C3 A9), cp starts at 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so
        // the length is 2.
        length = 2, minimum = 0x80, cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, cp = b0 & 0x07u;
    } else {
        // A continuation byte (80..BF) or a byte F8..FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
    // surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void AppendLatin1AsUtf8(std::string& out, unsigned char b)
{
    // Only reached for bytes 0x80 and up; 0xE9 becomes C3 A9, which is U+00E9.
    out += static_cast<char>(0xC0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3F));
}

void AppendHexEscape(std::string& out, unsigned char b)
{
    char escaped[8];
    // Upper-case hex, "\xHH" plus its terminator fits the buffer.
    std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
    out += escaped;
}

// A byte a terminal may act on: the C0 controls, DEL, and on their own the bytes of the C1
// range (8-bit terminals read 0x9B as the start of a control sequence).
bool IsControlByte(unsigned char b)
{
    return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F);
}

} // namespace

std::string TsvField(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto b = static_cast<unsigned char>(text[0]);
        // An invalid sequence gives n = 0 and is handled one byte at a time below: 80..9F becomes
        // \xHH, and a byte A0 or higher is copied as it stands.
        const std::size_t n = b >= 0x80 ? Utf8SequenceLength(text) : 1;
        // A UTF-8 character of the C1 range (U+0080 .. U+009F) is a control as well.
        const bool c1Character = n == 2 && b == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
        // Valid multibyte characters outside C1 are copied whole.
        if (n > 1 && !c1Character) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
        // For a C1 character (C2 80..C2 9F) both bytes are escaped, so C2 9B becomes \xC2\x9B;
        // c1Character forces the escape for C2, which is not a control byte itself.
        const std::size_t escaped = c1Character ? 2 : 1;
        for (std::size_t i = 0; i < escaped; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (IsControlByte(c) || c1Character) {
                    AppendHexEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        text.remove_prefix(escaped);
    }
    return out;
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        const auto b = static_cast<unsigned char>(text[0]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            text.remove_prefix(1);
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
            text.remove_prefix(1);
        } else if (const std::size_t n = Utf8SequenceLength(text); n > 0) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        } else {
            AppendLatin1AsUtf8(out, b);
            text.remove_prefix(1);
        }
    }
    out += '"';
    return out;
}

std::string FailureLine(const std::string& bank, const std::string& text)
{
    return TsvField(bank) + "\t" + TsvField(text) + "\n";
}

std::string SavedLine(const std::string& bank, const std::string& written, const std::string& as,
    const std::string& damage)
{
    // Appended piece by piece: GCC 12 misreads a chain of + on temporaries at -O3.
    std::string line = TsvField(bank);
    line += '\t';
    line += TsvField(written);
    line += "\tSaved";
    line += as;
    // The damage field is added only when the engine reported damage.
    if (!damage.empty()) {
        line += '\t';
        line += TsvField("damaged: " + damage);
    }
    line += '\n';
    return line;
}

namespace {

// A name that is not UTF-8 is shown read as Windows-1252; JSON also gives its bytes.
std::string RawNameField(const std::string& name)
{
    // Valid UTF-8 names get no extra field.
    if (IsValidUtf8(name)) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : name) {
        // Two lower-case hex digits per byte, high nibble first: 0xE9 gives "e9".
        hex.push_back(kHex[c >> 4]);
        hex.push_back(kHex[c & 0xF]);
    }
    return ",\"name_hex\":\"" + hex + "\"";
}

} // namespace

namespace {

std::string JsonEvents(const ListedEvents& events)
{
    // When events are not shown, none of the event keys appears.
    if (!events.shown) {
        return {};
    }
    std::string out = ",\"events\":[";
    for (std::size_t i = 0; i < events.paths.size(); ++i) {
        // A comma goes before every path but the first.
        out += (i ? "," : "") + JsonString(events.paths[i]);
    }
    out += "]";
    if (!events.guid.empty()) {
        out += ",\"guid\":" + JsonString(events.guid);
    }
    // The reason is given only when there are no paths.
    if (events.paths.empty() && !events.reason.empty()) {
        out += ",\"events_reason\":" + JsonString(events.reason);
    }
    return out;
}

std::string EventField(const ListedEvents& events)
{
    if (!events.shown) {
        return {};
    }
    // Tab-separated output shows only the first path; without one, the column still appears,
    // holding "audio table" or left empty.
    if (!events.paths.empty()) {
        return "\t" + TsvField(events.paths.front());
    }
    return events.audioTable ? "\taudio table" : "\t";
}

} // namespace

std::string ListLine(const std::string& bank, int index, const EngineSubSoundInfo& info,
    const ListedEvents& events, std::optional<FileKind> original, bool json)
{
    // Loop points appear only when the sub-sound has a loop, the original format only when given,
    // and "damaged" only when the damage text is not empty.
    if (json) {
        return "{\"bank\":" + JsonString(bank) + ",\"index\":" + std::to_string(index)
            + ",\"name\":" + JsonString(NameAsUtf8(info.name)) + RawNameField(info.name)
            + ",\"codec\":" + JsonString(info.codec) + ",\"channels\":"
            + std::to_string(info.channels) + ",\"rate\":" + std::to_string(info.rate)
            + ",\"frames\":" + std::to_string(info.frames) + ",\"length_ms\":"
            + std::to_string(info.lengthMs) + ",\"container\":" + JsonString(info.container)
            + ",\"bank_offset\":" + std::to_string(info.bankOffset)
            + (info.hasLoop ? ",\"loop_start\":" + std::to_string(info.loopStart)
                        + ",\"loop_end\":" + std::to_string(info.loopEnd)
                            : std::string())
            + JsonEvents(events)
            + (original ? std::string(",\"original_format\":\"") + KindName(*original)
                        + "\",\"original_extension\":\"" + ExtensionOf(*original) + "\""
                        : std::string())
            + (info.damage[0] != '\0' ? ",\"damaged\":" + JsonString(info.damage) : "") + "}\n";
    }
    // The event column appears only when events are shown, and the container, bank offset and loop
    // points appear only in JSON.
    return TsvField(bank) + "\t" + std::to_string(index) + "\t" + TsvField(NameAsUtf8(info.name))
        + EventField(events) + "\t" + TsvField(info.codec) + "\t" + std::to_string(info.channels)
        + "\t" + std::to_string(info.rate) + "\t" + std::to_string(info.frames) + "\t"
        + std::to_string(info.lengthMs)
        + (info.damage[0] != '\0' ? "\tdamaged: " + TsvField(info.damage) : "") + "\n";
}

std::string ListFailure(const std::string& bank, int index, const std::string& text, bool json)
{
    if (json) {
        std::string line = "{\"bank\":" + JsonString(bank);
        // A negative index marks a failure of the whole bank, which gets no index key.
        if (index >= 0) {
            line += ",\"index\":" + std::to_string(index);
        }
        return line + ",\"error\":" + JsonString(text) + "}\n";
    }
    // In tab-separated output the sub-sound index goes into the text, as "sub-sound 3: ...".
    return FailureLine(
        bank, index >= 0 ? "sub-sound " + std::to_string(index) + ": " + text : text);
}

} // namespace corvane::cli
