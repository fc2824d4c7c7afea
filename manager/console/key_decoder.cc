#include "manager/console/key_decoder.h"

#include <cctype>

#include "manager/console/console.h"
#include "database/cp437.h"

namespace console {

namespace {

constexpr char kEscByte = '\x1b';

// The PC codes of a key without a character, alone and with a modifier.
// The PC gives Shift with these keys the key's own code.
struct Codes {
  int16_t plain, shift, ctrl, alt;
};
constexpr Codes kUp{-72, -72, -141, -152};
constexpr Codes kDown{-80, -80, -145, -160};
constexpr Codes kLeft{-75, -75, -115, -155};
constexpr Codes kRight{-77, -77, -116, -157};
constexpr Codes kHome{-71, -71, -119, -151};
constexpr Codes kEnd{-79, -79, -117, -159};
constexpr Codes kPageUp{-73, -73, -132, -153};
constexpr Codes kPageDown{-81, -81, -118, -161};
constexpr Codes kInsert{-82, -82, -146, -162};
constexpr Codes kDelete{-83, -83, -147, -163};
constexpr Codes kCentre{-76, -76, -143, kOtherKey};  // keypad 5
constexpr Codes kFunction[12] = {
    {-59, -84, -94, -104},  {-60, -85, -95, -105},  {-61, -86, -96, -106},   {-62, -87, -97, -107},
    {-63, -88, -98, -108},  {-64, -89, -99, -109},  {-65, -90, -100, -110},  {-66, -91, -101, -111},
    {-67, -92, -102, -112}, {-68, -93, -103, -113}, {-133, -135, -137, -139}, {-134, -136, -138, -140},
};
constexpr int16_t kShiftTab = -15;
constexpr int16_t kAltBackspace = -14;
constexpr int16_t kCtrlSpace = -3;  // the PC's Ctrl+@: no character, scan code 3

// `modifiers` as xterm sends them, less one: 1 Shift, 2 Alt, 4 Ctrl; Meta
// and the others have no PC code.
int16_t WithModifiers(const Codes& codes, int modifiers) {
  if (modifiers < 0 || modifiers > 7) return kOtherKey;
  if (modifiers & 2) return codes.alt;
  if (modifiers & 4) return codes.ctrl;
  if (modifiers & 1) return codes.shift;
  return codes.plain;
}

// Alt with a key of the US layout: minus the scan code of that key.
int16_t AltChord(uint8_t c) {
  static constexpr char kRows[] = "qwertyuiop[]";  // scan codes 16 to 27
  static constexpr char kHomeRow[] = "asdfghjkl;'`";  // 30 to 41
  static constexpr char kBottomRow[] = "\\zxcvbnm,./";  // 43 to 53
  static constexpr char kDigits[] = "1234567890-=";  // Alt gives 120 to 131
  const char lower = static_cast<char>(std::tolower(c));
  for (int i = 0; kRows[i]; ++i) if (kRows[i] == lower) return static_cast<int16_t>(-(16 + i));
  for (int i = 0; kHomeRow[i]; ++i) if (kHomeRow[i] == lower) return static_cast<int16_t>(-(30 + i));
  for (int i = 0; kBottomRow[i]; ++i) if (kBottomRow[i] == lower) return static_cast<int16_t>(-(43 + i));
  for (int i = 0; kDigits[i]; ++i) if (kDigits[i] == lower) return static_cast<int16_t>(-(120 + i));
  return kOtherKey;
}

// The numbers of a parameter text such as "1;5"; an empty one is 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers(1, 0);
  for (char c : text) {
    if (c == ';' || c == ':') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// A key named by the final byte of ESC [ or ESC O: arrows, Home, End, the
// keypad's centre and F1 to F4.
const Codes* LetterKey(char final) {
  switch (final) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    case 'E': case 'G': return &kCentre;
    case 'P': case 'Q': case 'R': case 'S': return &kFunction[final - 'P'];
    default: return nullptr;
  }
}

// ESC [ number ~: the editing keys and the function keys.
const Codes* NumberedKey(int number) {
  switch (number) {
    case 1: case 7: return &kHome;
    case 2: return &kInsert;
    case 3: return &kDelete;
    case 4: case 8: return &kEnd;
    case 5: return &kPageUp;
    case 6: return &kPageDown;
    case 11: case 12: case 13: case 14: case 15: return &kFunction[number - 11];
    case 17: case 18: case 19: case 20: case 21: return &kFunction[number - 12];
    case 23: case 24: return &kFunction[number - 13];
    default: return nullptr;
  }
}

int16_t ControlSequenceKey(std::string_view parameters, char final) {
  // Private parameters: mouse reports and answers to queries.
  if (!parameters.empty() && parameters[0] >= '<' && parameters[0] <= '?') return kOtherKey;
  const std::vector<int> numbers = Parameters(parameters);
  const int modifiers = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] - 1 : 0;
  if (final == 'Z') return kShiftTab;
  const Codes* codes = final == '~' ? NumberedKey(numbers[0]) : LetterKey(final);
  return codes ? WithModifiers(*codes, modifiers) : kOtherKey;
}

// ESC O final: the cursor keys, F1 to F4 and the keypad in application
// mode.
int16_t SingleShiftKey(std::string_view parameters, char final) {
  static constexpr char kKeypad[] = "*+,-./0123456789";  // ESC O j to ESC O y
  if (final == 'M') return keys::kEnter;
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return static_cast<uint8_t>(kKeypad[final - 'j']);
  const Codes* codes = LetterKey(final);
  if (codes == nullptr) return kOtherKey;
  const int number = Parameters(parameters).back();
  return WithModifiers(*codes, number > 0 ? number - 1 : 0);
}

bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

void KeyDecoder::AddSequence(std::string_view bytes, int16_t code) {
  if (bytes.size() < 2 || bytes[0] != kEscByte) return;  // only escape sequences are told apart here
  sequences_.emplace_back(bytes, code);
}

std::optional<int16_t> KeyDecoder::Next(bool timed_out) {
  if (pending_.empty()) return std::nullopt;
  const Decoded key = DecodeAt(0, timed_out);
  if (key.length == 0) return std::nullopt;
  pending_.erase(0, key.length);
  return key.code;
}

KeyDecoder::Decoded KeyDecoder::DecodeAt(size_t at, bool timed_out) const {
  if (pending_[at] == kEscByte) return DecodeEscape(at, timed_out);
  return DecodeCharacter(at, timed_out);
}

KeyDecoder::Decoded KeyDecoder::DecodeEscape(size_t at, bool timed_out) const {
  const std::string_view rest = std::string_view(pending_).substr(at);
  const size_t n = rest.size();
  if (n == 1) return timed_out ? Decoded{1, keys::kEsc} : Decoded{};

  // The terminal's own sequences first, the longest that matches; a longer
  // one the bytes so far begin waits for its end.
  Decoded known;
  bool longer_possible = false;
  for (const auto& [bytes, code] : sequences_) {
    if (rest.substr(0, bytes.size()) == bytes) {
      if (bytes.size() > known.length) known = {bytes.size(), code};
    } else if (bytes.size() > n && bytes.compare(0, n, rest) == 0) {
      longer_possible = true;
    }
  }
  if (longer_possible && !timed_out) return {};
  if (known.length > 0) return known;

  const char second = rest[1];
  if (second == '[') {
    size_t i = 2;
    if (n > 2 && rest[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
      if (n == 3) return timed_out ? Decoded{3, kOtherKey} : Decoded{};
      const char letter = rest[3];
      return {4, letter >= 'A' && letter <= 'E' ? kFunction[letter - 'A'].plain : kOtherKey};
    }
    while (i < n && rest[i] >= 0x30 && rest[i] <= 0x3F) ++i;  // parameters
    while (i < n && rest[i] >= 0x20 && rest[i] <= 0x2F) ++i;  // intermediates
    if (i == n) return timed_out ? Decoded{n, kOtherKey} : Decoded{};
    if (!IsFinalByte(rest[i])) return {i, kOtherKey};  // broken off; the byte is a key of its own
    return {i + 1, ControlSequenceKey(rest.substr(2, i - 2), rest[i])};
  }
  if (second == 'O') {
    size_t i = 2;
    while (i < n && ((rest[i] >= '0' && rest[i] <= '9') || rest[i] == ';')) ++i;
    if (i == n) return timed_out ? Decoded{n, i == 2 ? AltChord('O') : kOtherKey} : Decoded{};
    if (!IsFinalByte(rest[i])) return {2, AltChord('O')};
    return {i + 1, SingleShiftKey(rest.substr(2, i - 2), rest[i])};
  }
  if (second == kEscByte) {
    // Alt with a key that sends a sequence (ESC ESC [ A); any other ESC
    // ESC is Esc twice.
    if (n == 2) return timed_out ? Decoded{1, keys::kEsc} : Decoded{};
    if (rest[2] != '[' && rest[2] != 'O') return {1, keys::kEsc};
    const Decoded inner = DecodeEscape(at + 1, timed_out);
    if (inner.length == 0) return {};
    return {inner.length + 1, kOtherKey};
  }
  if (second == '\x7f') return {2, kAltBackspace};
  if (static_cast<uint8_t>(second) < 0x20) return {1, keys::kEsc};  // Esc, then Enter, Tab, Ctrl-C ...
  const Decoded character = DecodeCharacter(at + 1, timed_out);
  if (character.length == 0) return {};
  return {character.length + 1, static_cast<uint8_t>(second) < 0x80 ? AltChord(static_cast<uint8_t>(second)) : kOtherKey};
}

KeyDecoder::Decoded KeyDecoder::DecodeCharacter(size_t at, bool timed_out) const {
  const std::string_view rest = std::string_view(pending_).substr(at);
  const uint8_t lead = static_cast<uint8_t>(rest[0]);
  if (lead == 0x7F) return {1, keys::kBackspace};  // what the Backspace key sends
  if (lead == 0) return {1, kCtrlSpace};
  if (lead < 0x80) return {1, lead};
  auto byte_for = [](char32_t c) -> int16_t {
    std::optional<uint8_t> byte = database::Cp437FromUnicode(c);
    return byte ? *byte : kRefusedCharacter;
  };
  if (!utf8_) return {1, byte_for(lead)};

  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0) return {1, kRefusedCharacter};
  char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    if (i == rest.size()) return timed_out ? Decoded{i, kRefusedCharacter} : Decoded{};
    const uint8_t next = static_cast<uint8_t>(rest[i]);
    if ((next & 0xC0) != 0x80) return {i, kRefusedCharacter};
    c = (c << 6) | (next & 0x3F);
  }
  return {length, byte_for(c)};
}

}  // namespace console
