def mean(xs):
    if len(xs) == 0:
        raise ValueError("no values")
    return sum(xs) // len(xs)
