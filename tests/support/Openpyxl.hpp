#pragma once
// What openpyxl, an outside reader, makes of a workbook we wrote (tests/support/openpyxl_cells.py).

#include <nlohmann/json.hpp>

#include <filesystem>

namespace corvane::test {

// {"sheets": [{"title", "maxRow"}], "cells": [{"sheet", "row", "column", "coordinate", "type",
// "text", "repr"}]}, rows and columns from 0, only cells with a value. With `cachedValues`,
// formulas give the value last saved with them instead of "=…". Fails the test (and returns an
// empty object) when openpyxl cannot read the file.
nlohmann::json openpyxlCells(const std::filesystem::path& file, bool cachedValues = false);

}  // namespace corvane::test
