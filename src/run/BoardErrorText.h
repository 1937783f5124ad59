#pragma once

#include <QString>

#include <cstdint>

// "Error 7 configuring A/D.": a board call's status, unsigned, and what was being done.
inline QString BoardErrorText(uint32_t code, const char* what) { return QString("Error %1 %2").arg(code).arg(what); }
