import eb


def call():
    try:
        # eb.fail raises on its own third line
        eb.fail()
    except ValueError:
        pass


call()
