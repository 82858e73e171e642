#!/usr/bin/env python3
"""translated_tools.py CTEST BUILD_DIR

Asks CTEST which checks BUILD_DIR holds, and fails unless every one of them (label conformance)
runs where the tools speak Spanish: LANGUAGE=es in a UTF-8 locale, with neither LC_ALL nor
LC_MESSAGES to override it, whatever else its environment is given. There, a check that reads a tool's words in the caller's locale, not
in the C locale, fails.
"""

import json
import subprocess
import sys

TRANSLATED = ["LANGUAGE=set:es", "LANG=set:C.UTF-8", "LC_ALL=unset:", "LC_MESSAGES=unset:"]
# The variables that choose a tool's language, which no later change may set otherwise.
LOCALE = {"LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES"}


def main(ctest, build_dir):
    listing = subprocess.run([ctest, "--test-dir", build_dir, "-L", "conformance",
                              "--show-only=json-v1"], capture_output=True, check=True)
    untranslated = []
    count = 0
    for test in json.loads(listing.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        # CTest adds the set-up a check needs (the Wine prefix), which is no check of its own.
        if "conformance" not in properties.get("LABELS", []):
            continue
        count += 1
        environment = properties.get("ENVIRONMENT_MODIFICATION", [])
        later = [change for change in environment[len(TRANSLATED):]
                 if change.split("=", 1)[0] in LOCALE]
        if environment[:len(TRANSLATED)] != TRANSLATED or later:
            untranslated.append(f"  {test['name']}: {' '.join(environment)}")
    if count < 2 or untranslated:
        sys.exit(f"Of the {count} checks, these run where the tools may not speak Spanish, as "
                 f"{' '.join(TRANSLATED)} makes them:\n" + "\n".join(untranslated))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
