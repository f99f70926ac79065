def sort_numbers(xs):
    return sorted(xs)
