// The Fluent UI elements the Settings page uses, registered before any page module loads.
import {
  fluentCard,
  fluentOption,
  fluentSelect,
  fluentSwitch,
  fluentTextField,
  provideFluentDesignSystem,
} from '@fluentui/web-components';

provideFluentDesignSystem().register(fluentCard(), fluentSwitch(), fluentSelect(), fluentOption(), fluentTextField());
