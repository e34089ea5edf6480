#pragma once
// Terminal input bytes to key codes (keys.h), with no I/O of its own.
//
// Understands the legacy xterm and VTE sequences (CSI, SS3), the Linux console's, xterm
// modifyOtherKeys (CSI 27;m;c~), the kitty protocol (CSI c;m u), Alt as an ESC prefix,
// UTF-8 characters (mapped into code page 437; characters it lacks are ignored) and
// the fallbacks Ctrl-J for Ctrl-Enter and Ctrl-] for Ctrl-Esc. Ctrl-V followed by up to
// three decimal digits, or Alt with up to three digits, gives kLiteral + that code:
// it commits at the third digit or at the first other key, which is then decoded as
// usual; a code above 255 is dropped. Unknown or malformed sequences are swallowed
// whole.
//
// Bytes may arrive split across reads in any way. An ESC on its own cannot be told from
// the start of a sequence, so the caller waits a short delay while NeedsTimeout() is
// true and then calls Flush().

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace ui {

class KeyDecoder {
 public:
  // Takes the next bytes read from the terminal; the keys they complete queue up.
  void Feed(std::string_view bytes);
  // True when the bytes held so far could still become a longer sequence (a lone ESC,
  // a half sequence, part of a UTF-8 character), or the rest of an over-long sequence is
  // being dropped, and the caller should wait a little for more before calling Flush().
  bool NeedsTimeout() const { return !pending_.empty() || skipping_; }
  // No more bytes came in time: a held lone ESC becomes kEsc, ESC with one character
  // becomes Alt with it, anything else held is dropped, and an over-long sequence ends
  // there (the keys typed after it count again).
  void Flush();

  // True once the terminal has answered the kitty keyboard protocol's query (CSI ? u):
  // it then sends every Esc key as a sequence of its own.
  bool KittyConfirmed() const { return kitty_confirmed_; }
  // True when all that is held is one ESC.
  bool HoldsLoneEsc() const { return pending_ == "\x1b"; }

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key, kNoKey when none is queued.
  int TakeKey();
  // The oldest decoded key without taking it, kNoKey when none.
  int PeekKey() const;

 private:
  // Decodes from the front of pending_; returns the bytes used, 0 when more are needed.
  size_t DecodeOne(std::string_view in);
  size_t DecodeEscape(std::string_view in);
  size_t DecodeCsi(std::string_view in);
  size_t DecodeSs3(std::string_view in);
  size_t DecodeUtf8(std::string_view in, bool alt);
  size_t Abandon(std::string_view in, long at);
  void CursorKey(char final_byte, int modifiers);
  void CsiKey(std::string_view params, char final_byte);
  void CsiTilde(int number, int modifiers);
  void KittyKey(int64_t code, int modifiers);
  // A character or control code with modifier bits (1 shift, 2 alt, 4 ctrl).
  void TextKey(uint32_t code_point, int modifiers);
  void ControlByte(uint8_t byte);
  void CodePoint(uint32_t code_point, bool alt);
  // Every key passes here: character-code entry (Ctrl-V, Alt digits) happens here.
  void Emit(int key);
  void CommitLiteral();

  enum class LiteralMode { kNone, kCtrlV, kAlt };

  std::string pending_;
  // Inside an over-long sequence: its remaining bytes are dropped up to its final byte.
  bool skipping_ = false;
  bool kitty_confirmed_ = false;
  std::deque<int> keys_;
  LiteralMode literal_mode_ = LiteralMode::kNone;
  int literal_digits_ = 0;
  int literal_value_ = 0;
};

// On the Linux console Ctrl is lost from PgUp, PgDn, Enter and Esc; the terminal layer
// reads the shift state itself and, when Ctrl is down, passes the key through here to
// get its Ctrl form. Other keys are returned unchanged.
int ApplyConsoleCtrl(int key);

}  // namespace ui
