// TEST BUILD ONLY: a page that fails while drawing, for the shell's crash
// panel. Built only in the "shelltest" mode.
export default function ThrowingPage(): never {
  throw new Error('TEST BUILD ONLY — this page throws on purpose');
}
