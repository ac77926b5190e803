// The keys that the WebDriver protocols can press (classic actions for WebKit, BiDi actions for
// Firefox), by the names the tests use (KeyboardEvent.key, or .code for the keypad). A key
// outside this table, such as PrintScreen or Scroll Lock, cannot be sent to those engines at all.
const kKeys = {
  Cancel: "\uE001",
  Help: "\uE002",
  Backspace: "\uE003",
  Tab: "\uE004",
  Clear: "\uE005",
  Enter: "\uE006",        // Return: the main Enter key
  NumpadEnter: "\uE007",  // WebKit reports it with the main key's code
  Shift: "\uE008",
  Control: "\uE009",
  Alt: "\uE00A",
  Pause: "\uE00B",
  Escape: "\uE00C",
  Space: "\uE00D",
  PageUp: "\uE00E",
  PageDown: "\uE00F",
  End: "\uE010",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
  Insert: "\uE016",
  Delete: "\uE017",
  NumpadMultiply: "\uE024",
  NumpadAdd: "\uE025",
  NumpadComma: "\uE026",
  NumpadSubtract: "\uE027",
  NumpadDecimal: "\uE028",
  NumpadDivide: "\uE029",
  Meta: "\uE03D",
  ShiftRight: "\uE050",
  ControlRight: "\uE051",
  AltRight: "\uE052",
  MetaRight: "\uE053",
};
for (let digit = 0; digit <= 9; ++digit) {
  kKeys[`Numpad${digit}`] = String.fromCharCode(0xe01a + digit);
}
for (let n = 1; n <= 12; ++n) kKeys[`F${n}`] = String.fromCharCode(0xe030 + n);

// The protocol's value for a key name or a single character; null when it has none.
export function webdriverKey(name) {
  if ([...name].length === 1) return name;
  return kKeys[name] ?? null;
}

// A key as a browser reports it, given by its `key`, `code` and `location`: a keypad key by its
// code, any other by its character. The protocols leave the code to the engine.
export function webdriverRawKey({ key, code, location = 0 }) {
  if (location === 3 && kKeys[code]) return kKeys[code];
  return [...key].length === 1 ? key : webdriverKey(key);
}
