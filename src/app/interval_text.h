// The capture interval: what the form's Interval text stands for, and what a settings
// record holds.
#pragma once

#include "value.h"

#include <QString>

#include <cstdint>

namespace tavro {

// The whole number of seconds that an Interval text stands for: at least 2, and 5 when
// the text is not a finite decimal number.
std::int64_t interval_from_text(const QString &text);

// The record's interval in seconds; 5 when it is blank or not a number.
double interval_seconds(const Value &cfg);

} // namespace tavro
