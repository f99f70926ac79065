def sort_numbers(xs):
    return sorted(set(xs))
