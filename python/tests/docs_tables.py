"""The tables of the docs pages, read the way the docs tests read them."""


def markdown_table(text, header):
    """The rows of the table under the line `header` in `text`, each a list of
    cells."""
    lines = text.splitlines()
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    assert rows, header
    return rows
