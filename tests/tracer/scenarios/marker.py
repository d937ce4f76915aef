def here():
    return 0
