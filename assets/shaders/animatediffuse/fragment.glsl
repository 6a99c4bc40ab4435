#version 330 core

#include "lit_fragment.glsl"
