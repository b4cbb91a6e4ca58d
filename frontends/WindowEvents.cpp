/*
 * Sorts SDL events by window and turns keys, modifiers and mouse buttons into the console's codes
 * and bits. RouteWindowEvent compares the event's window id with the one given and calls the
 * matching handler, with text converted to Windows-1252 and pointer state packed by
 * MousePointerBits. DeliverKeyDown takes a key press on from there: it pastes on Shift-Insert,
 * else lets TranslateKeyDown classify the key and calls the GraphInput function for that kind, if
 * one is set. Nothing is stored between calls.
 */
#include "frontends/WindowEvents.h"

#include <SDL.h>

#include "Crt/Console.h"
#include "text/CodePage.h"
#include "text/KeyCodes.h"

namespace kevo {

// The named keys are matched first, whatever modifiers are held, so Ctrl-Tab still gives 9.
// Modifiers decide only for Pause and the letters.
KeyAction TranslateKeyDown(std::int32_t sym, unsigned modifiers) {
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  switch (sym) {
    case SDLK_HOME:
      return {KeyAction::kExtended, kKeyHome};
    case SDLK_UP:
      return {KeyAction::kExtended, kKeyUp};
    case SDLK_PAGEUP:
      return {KeyAction::kExtended, kKeyPgUp};
    case SDLK_LEFT:
      return {KeyAction::kExtended, kKeyLeft};
    case SDLK_RIGHT:
      return {KeyAction::kExtended, kKeyRight};
    case SDLK_END:
      return {KeyAction::kExtended, kKeyEnd};
    case SDLK_DOWN:
      return {KeyAction::kExtended, kKeyDown};
    case SDLK_PAGEDOWN:
      return {KeyAction::kExtended, kKeyPgDn};
    case SDLK_INSERT:
      return {KeyAction::kExtended, kKeyIns};
    case SDLK_DELETE:
      return {KeyAction::kExtended, kKeyDel};
    case SDLK_F11:
      return {KeyAction::kExtended, kKeyF11};
    case SDLK_F12:
      return {KeyAction::kExtended, kKeyF12};
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return {KeyAction::kCharacter, kKeyEnter};
    case SDLK_ESCAPE:
      return {KeyAction::kCharacter, kKeyEsc};
    case SDLK_BACKSPACE:
      return {KeyAction::kCharacter, 8};
    case SDLK_TAB:
      return {KeyAction::kCharacter, 9};
    case SDLK_CANCEL:
      return {KeyAction::kBreak, 0};
    case SDLK_PAUSE:
      return ctrl ? KeyAction{KeyAction::kBreak, 0} : KeyAction{};
    default:
      break;
  }
  // Relies on both SDL's symbols and the console's codes running in sequence: F3 gives kKeyF1 + 2.
  // F11 and F12 have cases of their own above.
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return {KeyAction::kExtended, static_cast<std::uint8_t>(kKeyF1 + (sym - SDLK_F1))};
  // Control codes count from the letter's place in the alphabet: Ctrl-A is 1, Ctrl-Z is 26. With
  // Alt held as well the key gives no action.
  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z)
    return {KeyAction::kCharacter, static_cast<std::uint8_t>(sym - SDLK_a + 1)};
  return {};
}

unsigned ShiftBits(unsigned modifiers) {
  unsigned bits = 0;
  if (modifiers & KMOD_SHIFT) bits |= kShiftBit;
  if (modifiers & KMOD_ALT) bits |= kAltBit;
  if (modifiers & KMOD_CTRL) bits |= kCtrlBit;
  return bits;
}

unsigned MousePointerBits(unsigned modifiers, std::uint32_t buttons, bool double_click) {
  unsigned bits = ShiftBits(modifiers);
  if (buttons & SDL_BUTTON_LMASK) bits |= kLeftButtonBit;
  if (buttons & SDL_BUTTON_RMASK) bits |= kRightButtonBit;
  if (buttons & SDL_BUTTON_MMASK) bits |= kMiddleButtonBit;
  if (double_click) bits |= kDoubleClickBit;
  return bits;
}

void DeliverKeyDown(std::int32_t sym, unsigned modifiers, const GraphInput& to) {
  // The paste takes the key whether or not the clipboard gave any text, so Insert's extended code
  // does not follow it.
  if (sym == SDLK_INSERT && (modifiers & KMOD_SHIFT) != 0) {
    // SDL allocates the clipboard text, so it goes back through SDL_free once converted.
    if (char* clip = SDL_GetClipboardText()) {
      const std::string text = Utf8ToCp1252(clip);
      SDL_free(clip);
      if (!text.empty() && to.Text) to.Text(text);
    }
    return;
  }
  const KeyAction action = TranslateKeyDown(sym, modifiers);
  switch (action.Type) {
    case KeyAction::kExtended:
      if (to.Key) to.Key(action.Code, ShiftBits(modifiers));
      break;
    case KeyAction::kCharacter:
      if (to.Character) to.Character(action.Code);
      break;
    case KeyAction::kBreak:
      if (to.BreakKey) to.BreakKey();
      break;
    case KeyAction::kNone:
      break;
  }
}

bool RouteWindowEvent(const SDL_Event& e, std::uint32_t window_id, WindowEventHandlers& handlers) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.windowID != window_id) return false;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          handlers.FormPaint();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          handlers.FormActivate();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          handlers.FormDeactivate();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          handlers.FormClose();
          break;
        default:
          break;
      }
      // Window events without a handler, such as a move, still count as taken, because they belong
      // to this window.
      return true;
    case SDL_KEYDOWN:
      if (e.key.windowID != window_id) return false;
      handlers.FormKeyDown(e.key.keysym.sym, e.key.keysym.mod);
      return true;
    case SDL_KEYUP:
      return e.key.windowID == window_id;
    case SDL_TEXTINPUT:
      if (e.text.windowID != window_id) return false;
      handlers.FormText(Utf8ToCp1252(e.text.text));
      return true;
    case SDL_MOUSEMOTION:
      if (e.motion.windowID != window_id) return false;
      // A motion event carries the mask of the buttons held, but not the modifiers, which are
      // asked of SDL.
      handlers.FormMouseMove(e.motion.x, e.motion.y,
                             MousePointerBits(SDL_GetModState(), e.motion.state, false));
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID != window_id) return false;
      // A button event names just the button that changed, so the mask of those held comes from
      // SDL_GetMouseState. The double-click bit is set on the second press alone: its release and
      // a third press (clicks == 3) leave it out.
      handlers.FormMouseEvent(
          e.button.x, e.button.y,
          MousePointerBits(SDL_GetModState(), SDL_GetMouseState(nullptr, nullptr),
                           e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2));
      return true;
    default:
      return false;
  }
}

}  // namespace kevo
