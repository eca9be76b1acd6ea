#!/usr/bin/env python3
"""Reads a Prometheus text exposition on stdin with the Python client's own
parser and prints one line per sample: name, labels as k=v joined by ',',
value. Exits 1 with the parser's complaint when the text does not parse, or
when a name breaks the naming rules the metrics promise."""
import re
import sys

from prometheus_client.parser import text_string_to_metric_families

NAME = re.compile(r'^[a-zA-Z_:][a-zA-Z0-9_:]*$')


def main():
    text = sys.stdin.read()
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as error:  # the parser raises ValueError and others
        print(f"parse error: {error!r}")
        return 1
    for family in families:
        if family.type == 'counter':
            for sample in family.samples:
                if not sample.name.endswith('_total'):
                    print(f"counter sample without _total: {sample.name}")
                    return 1
        for sample in family.samples:
            if not NAME.match(sample.name) or not sample.name.startswith('measure_'):
                print(f"bad name: {sample.name}")
                return 1
            labels = ','.join(f'{k}={v}' for k, v in sorted(sample.labels.items()))
            print(f"{sample.name}\t{labels}\t{sample.value!r}")
    return 0


if __name__ == '__main__':
    sys.exit(main())
