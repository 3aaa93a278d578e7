#include "dos/cp437.h"

#include <array>

namespace voidscan {

namespace {

// One glyph per byte. 00h and FFh are blank cells on the PC screen: a space
// and a no-break space.
// clang-format off
constexpr std::array<std::string_view, 256> kUtf8 = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",  // 00h
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 08h
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",  // 10h
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 18h
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20h
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28h
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30h
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38h
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40h
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48h
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50h
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58h
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60h
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68h
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70h
    "x", "y", "z", "{", "|", "}", "~", "⌂",  // 78h
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",  // 80h
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 88h
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",  // 90h
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 98h
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  // A0h
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A8h
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",  // B0h
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B8h
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",  // C0h
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C8h
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",  // D0h
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D8h
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",  // E0h
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E8h
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",  // F0h
    "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",  // F8h
};
// clang-format on

// Letters lose their accents, box drawing becomes - | = +, shades and blocks
// become #.
constexpr std::string_view kAscii =
    " @@****o#o#mfdd*"   // 0x
    "><|!PS_|^v><L-^v"   // 1x
    " !\"#$%&'()*+,-./"  // 2x
    "0123456789:;<=>?"   // 3x
    "@ABCDEFGHIJKLMNO"   // 4x
    "PQRSTUVWXYZ[\\]^_"  // 5x
    "`abcdefghijklmno"   // 6x
    "pqrstuvwxyz{|}~^"   // 7x
    "CueaaaaceeeiiiAA"   // 8x
    "EaAooouuyOUcLYPf"   // 9x
    "aiounNao?--?\?!<>"  // Ax
    "###|++++++|+++++"   // Bx
    "++++-++++++++=++"   // Cx
    "+++++++++++#####"   // Dx
    "aBGpSsutFOOd8fen"   // Ex
    "=+><||/~o..Vn2# "   // Fx
    ;
static_assert(kAscii.size() == 256);

}  // namespace

std::string_view cp437_utf8(uint8_t byte) { return kUtf8[byte]; }

char cp437_ascii(uint8_t byte) { return kAscii[byte]; }

}  // namespace voidscan
