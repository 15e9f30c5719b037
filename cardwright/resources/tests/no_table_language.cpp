// SPDX-License-Identifier: GPL-3.0-or-later
// A library that loads but exports no string table.

[[gnu::visibility("default")]] int cardwright_unrelated_entry() { return 0; }
