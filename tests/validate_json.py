#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""validate_json.py SCHEMA DOCUMENT...: checks each JSON document against the
JSON Schema (draft 2020-12) with python3-jsonschema.  Status 0 when every
document is valid, 1 with the first error of each invalid one on standard
output, 3 when the validator itself is missing or the schema is invalid."""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("validate_json.py: no jsonschema module (tools/install-deps installs python3-jsonschema)")
    sys.exit(3)

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
try:
    jsonschema.Draft202012Validator.check_schema(schema)
except jsonschema.SchemaError as e:
    print(f"{sys.argv[1]}: not a valid schema: {e.message}")
    sys.exit(3)
validator = jsonschema.Draft202012Validator(schema)
status = 0
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    error = jsonschema.exceptions.best_match(validator.iter_errors(document))
    if error is not None:
        print(f"{path}: {'/'.join(str(p) for p in error.absolute_path)}: {error.message}")
        status = 1
sys.exit(status)
