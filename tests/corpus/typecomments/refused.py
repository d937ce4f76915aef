# Signature comments that ast.parse(hint, mode="func_type") refuses: the
# walker refuses them too, with the error inside the comment.


def bare(a):  # type: int
    pass


def unfinished(a):  # type: (int) ->
    pass


def closing(a):  # type: (int) -> )
    pass


def accented(é):  # type: (Dict["é"]) -> ]
    pass
