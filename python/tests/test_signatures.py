"""What help(), inspect and editors show: real signatures at run time, the
type stubs beside them, and defaults that are the ones a call takes."""

import ast
import inspect
import pathlib

import numpy as np
import pytest

import tintora
from conftest import picture

# The stubs of the package imported (installed beside it when installed).
PACKAGE = pathlib.Path(tintora.__file__).parent
STUBS = ast.parse((PACKAGE / "__init__.pyi").read_text())
KINDS = {"posonlyargs": inspect.Parameter.POSITIONAL_ONLY, "args": inspect.Parameter.POSITIONAL_OR_KEYWORD,
         "kwonlyargs": inspect.Parameter.KEYWORD_ONLY}


def stub_parameters(function):
    """(name, kind, default) of a stub's parameters; a default the stub
    leaves as ... stays Ellipsis."""
    arguments = function.args
    result = []
    positional = arguments.posonlyargs + arguments.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    for kind in ("posonlyargs", "args"):
        for argument in getattr(arguments, kind):
            default = defaults[positional.index(argument)]
            result.append((argument.arg, KINDS[kind], default))
    if arguments.vararg:
        result.append((arguments.vararg.arg, inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.empty))
    for argument, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        result.append((argument.arg, KINDS["kwonlyargs"], inspect.Parameter.empty if default is None else default))
    if arguments.kwarg:
        result.append((arguments.kwarg.arg, inspect.Parameter.VAR_KEYWORD, inspect.Parameter.empty))
    return [(name, kind, default if default is inspect.Parameter.empty else ast.literal_eval(default))
            for name, kind, default in result]


def runtime_parameters(function):
    return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]


def stub_functions(body):
    return {node.name: node for node in body if isinstance(node, ast.FunctionDef)}


MODULE_STUBS = stub_functions(STUBS.body)
ENGINE_STUBS = stub_functions(next(node for node in STUBS.body
                                   if isinstance(node, ast.ClassDef) and node.name == "Engine").body)
PUBLIC_FUNCTIONS = [name for name in tintora.__all__ if inspect.isfunction(getattr(tintora, name))]
PUBLIC_METHODS = [name for name, member in vars(tintora.Engine).items()
                  if inspect.isfunction(member) and not name.startswith("_")]


def test_the_package_says_it_is_typed():
    assert (PACKAGE / "py.typed").exists()


def test_every_public_name_has_a_stub():
    stubbed = {node.name for node in STUBS.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in STUBS.body if isinstance(node, ast.AnnAssign)}
    assert set(tintora.__all__) - stubbed == set()


@pytest.mark.parametrize("name", PUBLIC_FUNCTIONS)
def test_module_functions_show_their_keywords_as_the_stub_does(name):
    parameters = runtime_parameters(getattr(tintora, name))
    assert all(kind not in (inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD)
               for _, kind, _ in parameters), parameters
    assert parameters == stub_parameters(MODULE_STUBS[name])


@pytest.mark.parametrize("name", PUBLIC_METHODS)
def test_engine_methods_match_their_stubs(name):
    assert runtime_parameters(getattr(tintora.Engine, name)) == stub_parameters(ENGINE_STUBS[name])


def explicit_defaults(function, given):
    """Every parameter not given that has a default, at that default."""
    return {p.name: p.default for p in inspect.signature(function).parameters.values()
            if p.default is not inspect.Parameter.empty and p.name not in given}


SAMPLES = [(2, 2, 6, 6)]
# name: the arguments a call needs
CALLS = {
    "correct": (picture(),),
    "layer_correct": (picture(), SAMPLES),
    "preview": (picture(), picture(seed=1)),
    "colorize": (picture(), SAMPLES, (200, 40, 40)),
    "jpeg_filter": (picture(), SAMPLES),
    "apply_tables": (picture(), np.arange(255, -1, -1)),
    "tone_curve": ((100, 140),),
}


@pytest.mark.parametrize("name", CALLS)
def test_the_defaults_shown_are_the_defaults_taken(name):
    # Spelling every keyword out at the default its signature shows changes
    # nothing in the result.
    function = getattr(tintora, name)
    given = CALLS[name]
    positional = list(inspect.signature(function).parameters)[:len(given)]
    implicit = function(*given)
    explicit = function(*given, **explicit_defaults(function, positional))
    assert np.array_equal(implicit, explicit)
