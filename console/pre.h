// Source preprocessor: rewrites the shorthand forms of cart programs ("?" lines, "!=",
// compound assignments, one-line "if (c) stmt", "//" comments) into plain script
// text, dropping comments and keeping every line break.
#pragma once

constexpr int VEXA_PREPROCESS_SIZE = 131072;  // output and work buffer size

// Writes the rewritten text into out (VEXA_PREPROCESS_SIZE bytes). 0 done; 1 refused:
// the rewritten program (or one of its lines) does not fit the buffers; out then holds
// an empty text and the runner prints "program too large".
int vexa_preprocess(const char *text, char *out);

const char *pstrstr(const char *text, const char *needle, const char *mask);
