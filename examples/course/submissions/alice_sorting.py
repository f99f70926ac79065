def sort_numbers(xs):
    """A new list with the numbers of xs in ascending order (insertion sort)."""
    result = []
    for x in xs:
        i = len(result)
        while i > 0 and result[i - 1] > x:
            i -= 1
        result.insert(i, x)
    return result
