#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#include <cstring>
#include <string_view>

// What the readers of speaker replies share: the same reading code runs over
// UTF-16 text (QString) and over UTF-8 bytes (QByteArray). Everything it looks
// for is ASCII, and no byte of a UTF-8 multi-byte sequence is ASCII, so both
// find the same things in the same text.
namespace ReplyText {

inline char16_t unitAt(QStringView text, qsizetype at)
{
    return text[at].unicode();
}

inline char16_t unitAt(QByteArrayView text, qsizetype at)
{
    return uchar(text[at]);
}

inline qsizetype indexOf(QStringView text, char character, qsizetype from)
{
    return text.indexOf(QLatin1Char(character), from);
}

inline qsizetype indexOf(QByteArrayView text, char character, qsizetype from)
{
    // memchr itself: the reading calls this for every attribute of a reply.
    if (from < 0 || from >= text.size())
        return -1;
    const auto found
        = static_cast<const char *>(std::memchr(text.data() + from, character, std::size_t(text.size() - from)));
    return found ? found - text.data() : -1;
}

// Whether the ASCII `needle` stands in `text` at `at`.
template <typename View>
bool matchesAt(View text, qsizetype at, std::string_view needle)
{
    if (at < 0 || at + qsizetype(needle.size()) > text.size())
        return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (unitAt(text, at + qsizetype(i)) != char16_t(uchar(needle[i])))
            return false;
    }
    return true;
}

// The entity at `at` (an "&"): its length and character; 0 when none of
// "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" starts there.
template <typename View>
qsizetype entityAt(View text, qsizetype at, char &character)
{
    switch (at + 1 < text.size() ? unitAt(text, at + 1) : 0) {
    case u'l':
    case u'g':
        if (matchesAt(text, at + 2, "t;")) {
            character = unitAt(text, at + 1) == u'l' ? '<' : '>';
            return 4;
        }
        break;
    case u'q':
        if (matchesAt(text, at + 2, "uot;")) {
            character = '"';
            return 6;
        }
        break;
    case u'a':
        if (matchesAt(text, at + 2, "mp;")) {
            character = '&';
            return 5;
        }
        if (matchesAt(text, at + 2, "pos;")) {
            character = '\'';
            return 6;
        }
        break;
    }
    return 0;
}

// The entity that the eight bytes `word` (read little-endian, an "&" first)
// start with, as entityAt reads it.
inline qsizetype entityIn(quint64 word, char &character)
{
    constexpr auto key = [](std::string_view entity) {
        quint64 value = 0;
        for (std::size_t i = 0; i < entity.size(); ++i)
            value |= quint64(uchar(entity[i])) << (8 * i);
        return value;
    };
    constexpr quint64 four = 0xFFFF'FFFFull, five = 0xFF'FFFF'FFFFull, six = 0xFFFF'FFFF'FFFFull;
    // Most entities of a speaker's reply are quotes of attribute values.
    if ((word & six) == key("&quot;")) {
        character = '"';
        return 6;
    }
    if ((word & four) == key("&lt;")) {
        character = '<';
        return 4;
    }
    if ((word & four) == key("&gt;")) {
        character = '>';
        return 4;
    }
    if ((word & five) == key("&amp;")) {
        character = '&';
        return 5;
    }
    if ((word & six) == key("&apos;")) {
        character = '\'';
        return 6;
    }
    return 0;
}

} // namespace ReplyText
