"""Validates koravin-cli's JSON output against its schema, for the tests, as long as they send.

Usage: validate_output.py SCHEMA
Reads requests from stdin: a line "json N" or "jsonl N", then N bytes of output. Answers each
with one line: "ok", or what is wrong.
"""
import json
import sys

import jsonschema


def check(validator, value, where):
    """Raises ValueError with the error that tells most, and where it is."""
    error = jsonschema.exceptions.best_match(validator.iter_errors(value))
    if error is not None:
        path = "/".join(str(part) for part in error.absolute_path)
        raise ValueError(f"{where}{path}: {error.message}")


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    line_validator = jsonschema.Draft202012Validator(schema)
    document_validator = jsonschema.Draft202012Validator(
        {"$ref": "#/$defs/document", "$defs": schema["$defs"]})
    source = sys.stdin.buffer
    while True:
        header = source.readline()
        if not header:
            return
        kind, size = header.decode().split()
        text = source.read(int(size)).decode("utf-8")
        try:
            if kind == "json":
                check(document_validator, json.loads(text), "document /")
            else:
                lines = text.splitlines()
                if not lines:
                    raise ValueError("no lines")
                for number, line in enumerate(lines, 1):
                    value = json.loads(line)
                    check(line_validator, value, f"line {number} /")
                    last = value.get("type") == "summary"
                    if last != (number == len(lines)):
                        raise ValueError(f"line {number}: the summary must be the last line, once")
            answer = "ok"
        except ValueError as error:
            answer = " ".join(str(error).split())[:2000]
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
