// Lint rules for the page code: the web application, the shell's page library and scripts,
// and the page add-on. Paths are relative to the repository's top folder, from which
// `npm run lint` runs it.
import js from '@eslint/js';
import globals from 'globals';

// Marks the components named in JSX as used, which the core no-unused-vars cannot see.
const jsxUsesVars = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    return {
      JSXOpeningElement(node) {
        let name = node.name;
        while (name.type === 'JSXMemberExpression') name = name.object;
        // Lower-case names (div, fluent-card) are elements, not variables.
        if (name.type === 'JSXIdentifier' && !/^[a-z]/.test(name.name)) {
          context.sourceCode.markVariableAsUsed(name.name, node);
        }
      },
    };
  },
};

const testGlobals = Object.fromEntries(
  ['describe', 'it', 'test', 'expect', 'vi', 'beforeEach', 'afterEach', 'beforeAll', 'afterAll'].map((g) => [g, 'readonly']),
);

export default [
  { ignores: ['web/dist/**', '**/node_modules/**'] },
  {
    files: ['web/src/**/*.{js,jsx}', 'shell/js/**/*.js', 'addon/**/*.js'],
    ...js.configs.recommended,
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser },
    },
    plugins: { local: { rules: { 'jsx-uses-vars': jsxUsesVars } } },
    rules: {
      ...js.configs.recommended.rules,
      'local/jsx-uses-vars': 'error',
      'no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ['web/src/**/*.{js,jsx}'],
    rules: { eqeqeq: ['error', 'always'], 'prefer-const': 'error', 'no-var': 'error' },
  },
  {
    // The add-on and the shell's page scripts are classic scripts, not modules.
    files: ['addon/**/*.js', 'shell/js/scripts/**/*.js'],
    ignores: ['**/*.test.js'],
    // The shell writes the window metadata into its script in place of this name.
    languageOptions: { sourceType: 'script', globals: { __LV_METADATA_JSON__: 'readonly' } },
  },
  {
    files: ['**/*.test.{js,jsx}', 'shell/js/test/**/*.js'],
    languageOptions: { globals: { ...testGlobals, ...globals.node } },
  },
  {
    files: ['web/eslint.config.js', 'web/vite.config.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
  },
];
