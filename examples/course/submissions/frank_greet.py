name = input().strip() or "stranger"
print(f"Hello, {name}!")
