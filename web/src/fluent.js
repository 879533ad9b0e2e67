// The Fluent UI elements the Settings page uses, registered before that page's module loads.
import {
  fluentCard,
  fluentOption,
  fluentSelect,
  fluentSwitch,
  fluentTextField,
  provideFluentDesignSystem,
} from '@fluentui/web-components';

provideFluentDesignSystem().register(fluentCard(), fluentSwitch(), fluentSelect(), fluentOption(), fluentTextField());
