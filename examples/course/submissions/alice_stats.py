def mean(xs):
    """The arithmetic mean of the numbers in xs."""
    if not xs:
        raise ValueError("mean of an empty list")
    return sum(xs) / len(xs)
