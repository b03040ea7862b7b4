"""Signatures that name every keyword an operation takes.

Several Engine methods pass their keywords on (the analysis fields, the
output options of a layer or a repeat); their signatures are written out
here from what they pass them to, so that help(), inspect.signature and
editors show the keywords and their defaults. Calls are not changed: the
methods still check what they are given.
"""

import inspect

_KEYWORD = inspect.Parameter.KEYWORD_ONLY


def _keywords(function, leave_out=()):
    """The keyword-only parameters of a function, but those left out."""
    return [p for p in inspect.signature(function).parameters.values()
            if p.kind is _KEYWORD and p.name not in leave_out and not p.name.startswith("_")]


def _spelled_out(method, keywords):
    """The method's signature with its **keywords replaced by the named
    keyword-only parameters (those it already names kept first) and its
    private parameters left out."""
    signature = inspect.signature(method)
    kept = [p for p in signature.parameters.values()
            if p.kind is not inspect.Parameter.VAR_KEYWORD and not p.name.startswith("_")]
    names = {p.name for p in kept}
    added = [p.replace(kind=_KEYWORD) for p in keywords if p.name not in names]
    return signature.replace(parameters=kept + added)


def analysis_keywords(defaults):
    return [inspect.Parameter(name, _KEYWORD, default=value) for name, value in defaults.items()]


def spell_out(engine, analysis_defaults):
    """Gives the Engine methods that take **keywords their full signatures."""
    fields = analysis_keywords(analysis_defaults)
    layer = _keywords(engine._layer)
    repeat = _keywords(engine.repeat)
    spelled = {"correct": fields, "layer_correct": fields, "preview": fields,
               "colorize": layer, "fill": layer, "fill_outside": layer, "jpeg_filter": layer,
               "apply": repeat, "apply_tables": repeat, "repeat": []}
    for name, keywords in spelled.items():
        method = getattr(engine, name)
        method.__signature__ = _spelled_out(method, keywords)


def without_self(method):
    """The signature of a method as a function of the default engine."""
    signature = inspect.signature(method)
    return signature.replace(parameters=list(signature.parameters.values())[1:])
