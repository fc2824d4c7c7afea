// The figures as an SVG bar chart drawn here: one panel per figure
// (requests, lookups, cards), each named in its own title and scaled to
// its own largest month, so that nothing needs colour to be read.
#pragma once

#include <string>
#include <vector>

#include "web/figures.h"
#include "web/texts.h"

namespace web {

std::string FiguresChart(const std::vector<MonthFigures>& months, const Texts& texts);

}  // namespace web
