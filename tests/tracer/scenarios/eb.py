def fail():
    message = "from eb"
    raise ValueError(message)
