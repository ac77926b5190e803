// The usage text of statcalc.exe, in the words of a Windows user: cmd and PowerShell, the
// keys, exit codes, CR LF line ends.
#pragma once

#include <string_view>

namespace windows_usage {

inline constexpr std::string_view kUsage =
    "usage: statcalc.exe [--printer FILE]\r\n"
    "       statcalc.exe --help | /? | -? | --version\r\n"
    "\r\n"
    "The mean, population variance and standard deviation of one to ten 16-bit\r\n"
    "integers, on a 25 x 80 screen in the console window: press a key at the title,\r\n"
    "type the count, then each number, each ended with Enter, then y to run again or\r\n"
    "n to end. A count of 0, a number of -1 or Ctrl+C during an entry end it too.\r\n"
    "\r\n"
    "Keys in an entry: Enter ends it; Backspace and Del delete; Left, Right, Home and\r\n"
    "End move, Ctrl+Left and Ctrl+Right by words; Ins switches insert mode (the\r\n"
    "half-block cursor) and back; Esc erases the entry, Ctrl+End to its end; Ctrl+T\r\n"
    "shows the key labels; Ctrl+C or Ctrl+Break ends the program with *Break*.\r\n"
    "\r\n"
    "Printer: Ctrl+PrtSc switches a copy of the output on and off. With --printer\r\n"
    "FILE (or the environment variable STATCALC_PRINTER=FILE) the copy is appended\r\n"
    "to FILE, a line at a time; a file that cannot be written beeps twice and leaves\r\n"
    "the copy off. Without either, the copy goes nowhere.\r\n"
    "\r\n"
    "Batch use: with input or output redirected it reads lines (CR LF, LF or CR) and\r\n"
    "writes plain text with CR LF line ends. The input is what would be typed, a\r\n"
    "line each: an empty line for the title's key, the count, the numbers, then n.\r\n"
    "A file saved as UTF-16 (Windows PowerShell's > and Out-File) is read as text.\r\n"
    "\r\n"
    "  cmd:         type nums.txt | statcalc.exe > results.txt\r\n"
    "  PowerShell:  Get-Content nums.txt | .\\statcalc.exe\r\n"
    "\r\n"
    "Ctrl+C (or Ctrl+Break) stops a batch run, its output kept. Exit codes: 0; 2 for\r\n"
    "a refused argument; 130 when stopped by Ctrl+C; 255 after a failed write.\r\n";

}  // namespace windows_usage
