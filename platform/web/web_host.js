// The host's calls into the page. They hand over to the page script (Module.page, which the
// page sets up around the program) and carry only what the C++ side cannot reach itself.
mergeInto(LibraryManager.library, {
  statcalc_page_set_row: function (row, text) {
    Module.page.setRow(row, UTF8ToString(text));
  },
  statcalc_page_scrolled: function (count) {
    Module.page.scrolled(count);
  },
  statcalc_page_set_cursor: function (row, column, shape) {
    Module.page.setCursor(row, column, shape);
  },
  statcalc_page_bell: function () {
    Module.page.bell();
  },
  statcalc_page_print: function (text) {
    Module.page.print(UTF8ToString(text));
  },
  statcalc_page_printer_copy: function (on) {
    Module.page.printerCopy(on !== 0);
  },
  statcalc_page_attach: function (on) {
    Module.page.attach(on !== 0);
  },
  statcalc_page_next_key: function (key, keySize, code, codeSize, flags) {
    var event = Module.page.nextKey();
    if (!event) return 0;
    stringToUTF8(event.key, key, keySize);
    stringToUTF8(event.code, code, codeSize);
    HEAP32[flags >> 2] = event.flags;
    return 1;
  },
  statcalc_page_wait: function (timeoutMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleep(timeoutMs, wakeUp);
    });
  },
  statcalc_page_ended: function (exitCode) {
    Module.page.ended(exitCode);
  },
});
