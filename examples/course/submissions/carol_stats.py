def mean(xs):
    if not xs:
        raise ValueError("empty")
    total = 0
    for x in xs:
        total += x
    return total / len(xs)
