// Start-up notices (bad parameters, a small window) that must outlive the screen
// clears which follow them: each is kept and written again to standard error once the
// console has been given back at the end, where the user can read it.
#pragma once

// Call before platform_init, so the repetition comes after the console is restored.
void platform_notices_init();
// Keeps one notice (the text as shown, without the program name).
void platform_notice(const char* text);
// Both standard input and output are a terminal: a person is there to press a key.
bool platform_interactive();
// How many notices have been kept so far.
int platform_notice_count();
