name = input().strip()
if name:
    print(f"Hello, {name}!")
else:
    print("Hello, stranger!")
