-- tonumber with a base: blanks, one sign ("+" or "-"), digits of the base, blanks
print(tonumber("+1Z", 36), tonumber("  +ff  ", 16), tonumber("-ff", 16), tonumber("+0", 2))
print(tonumber("+", 10), tonumber("+-1", 10), tonumber("- 1", 10), tonumber("++1", 10))
print(tonumber("1\0", 10), tonumber("\0 1", 10), tonumber(" \t\n12\v\f\r ", 10))
print(tonumber("7fff", 16), tonumber("z", 36), tonumber("2", 2))
