"""Prints what openpyxl reads of a workbook as JSON, for the suites that check our workbooks.

Usage: openpyxl_cells.py FILE [--cached]   (--cached: formulas give their cached value)
{"sheets": [{"title": ..., "maxRow": n}], "cells": [{"sheet": s, "row": r, "column": c,
 "coordinate": "A1", "type": "str", "text": "..." or null, "repr": "..."}]}  (row, column from 0)
"""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], data_only="--cached" in sys.argv[2:])
sheets, cells = [], []
for s, ws in enumerate(book.worksheets):
    sheets.append({"title": ws.title, "maxRow": ws.max_row})
    for row in ws.iter_rows():
        for c in row:
            v = c.value
            if v is None:
                continue
            cells.append({"sheet": s, "row": c.row - 1, "column": c.column - 1, "coordinate": c.coordinate,
                          "type": type(v).__name__, "text": v if isinstance(v, str) else None, "repr": repr(v)})
print(json.dumps({"sheets": sheets, "cells": cells}))
