"""Setup step: prints the scores of scores.csv as a JSON list."""

import csv
import json
import pathlib

path = pathlib.Path(__file__).with_name("scores.csv")
with path.open(newline="") as handle:
    scores = [int(row["score"]) for row in csv.DictReader(handle)]
print(json.dumps(scores))
