"""Reference solution for sorting.toml: the expected value of every
generated case is what this returns."""


def sort_numbers(xs):
    return sorted(xs)
